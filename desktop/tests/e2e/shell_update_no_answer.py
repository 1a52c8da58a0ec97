#!/usr/bin/python3
"""A successful installation never answers the page's install_update call:
the installer starts and the application ends with 0 while the call is still
pending. The page keeps the main loop busy with other calls, so that the end
of the installation and the exit it requests are handled in the same turn of
the loop, where an answer given at the end would still reach the page. The
page writes any settlement of the call to its console, which its web process
prints to the application's output."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "updater"))
from shell_app import QuorlUnderDriver, expect  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from update_e2e import (ENDPOINT_PATH, RecordingOpener, UpdateServer, description, json_route,  # noqa: E402
                        run_in_update_netns, sign)

VERSION = "0.3.0"
PACKAGE_PATH = "/downloads/desktop/quorl-setup-0.3.0.exe"
SETTLED = "install_update settled"
CALL_WHILE_BUSY = f"""
const ipc = window.__QUORL_IPC__;
const busy = () => ipc.invoke('plugin:app|name', {{}}).then(busy, busy);
for (let i = 0; i < 20; i++) busy();
ipc.invoke('install_update', {{}}).then(
  (value) => console.log('{SETTLED}: resolved ' + JSON.stringify(value)),
  (error) => console.log('{SETTLED}: rejected ' + error));
"""


def main():
    with DesktopSession("shell_update_no_answer") as desktop, UpdateServer(desktop.artifacts / "server") as server:
        package = server.folder / "quorl-setup.exe"
        package.write_bytes(b"MZ" + os.urandom(40_000 - 2))
        server.serve({ENDPOINT_PATH: json_route(description(VERSION, f"https://127.0.0.1{PACKAGE_PATH}",
                                                            sign(package, VERSION))),
                      PACKAGE_PATH: {"body_file": str(package)}})
        opener = RecordingOpener(desktop.artifacts)
        temp = desktop.home / "tmp"
        temp.mkdir()
        with QuorlUnderDriver(desktop, env={**opener.env(), "TMPDIR": str(temp)}) as quorl:
            quorl.page.execute(CALL_WHILE_BUSY)
            opener.wait_holding()
            opener.release()
            code = quorl.wait_exit()
            expect(code == 0, f"the application ended with {code} once the installer started, not 0")
            driver = quorl.page.driver
        # The driver has ended, and with it everything the application started.
        answers = [line for line in driver.output().splitlines() if SETTLED in line]
        expect(opener.opened() == package.read_bytes(), "the installer started was not the package")
        expect(answers == [], f"the page's install_update call was answered: {answers}")


if __name__ == "__main__":
    run_in_update_netns(main)
