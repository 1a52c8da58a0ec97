#!/usr/bin/python3
"""The page's update button in the real window: it offers the newer version
that the update endpoint names. A package signed with a key that the build
does not trust is downloaded but refused: the page says "update failed: …",
the button offers the version again and nothing is started. With the
build's key, a click downloads the package while the button shows the share
received, then "restarting…"; the package is handed to the system's handler
(the recording xdg-open), and the application ends with 0.
Screenshots of the button (offer, progress, restarting) are kept with the
test's artefacts."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "updater"))
from shell_app import QuorlUnderDriver, expect  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from update_e2e import (ENDPOINT_PATH, RecordingOpener, UpdateServer, description, json_route,  # noqa: E402
                        new_secret_key, run_in_update_netns, sign)

VERSION = "0.3.0"
PACKAGE_PATH = "/downloads/desktop/quorl-setup-0.3.0.exe"
PIECE = 10_000
PIECES = 4
# The package one piece at a time with a pause, so that each share is drawn.
SLOWLY = {"body_delay": 0.5, "pieces": [PIECE] * (PIECES - 1), "piece_delay": 1.5}

BUTTON = "#update-button"
# The button's text while it is shown.
LABEL = f"const b = document.querySelector('{BUTTON}'); return !b.hidden && b.textContent;"
HALF_DONE = f"return document.querySelector('{BUTTON}').textContent === 'updating… 50%';"
FAILURE_NOTICE = """
return [...document.querySelectorAll('.row--notice')].map((row) => row.textContent)
  .find((text) => text.startsWith('update failed: '));
"""
# Every text that the button shows from now on, in order.
RECORD_LABELS = f"""
const button = document.querySelector('{BUTTON}');
window.__labels = [button.textContent];
new MutationObserver(() => {{
  if (window.__labels.at(-1) !== button.textContent) window.__labels.push(button.textContent);
}}).observe(button, {{ childList: true, characterData: true, subtree: true }});
"""


def main():
    with DesktopSession("shell_update_button") as desktop, UpdateServer(desktop.artifacts / "server") as server:
        package = server.folder / "quorl-setup.exe"
        package.write_bytes(b"MZ" + os.urandom(PIECES * PIECE - 2))  # an installer's leading bytes

        def serve(signature, timing):
            url = f"https://127.0.0.1{PACKAGE_PATH}"
            server.serve({ENDPOINT_PATH: json_route(description(VERSION, url, signature)),
                          PACKAGE_PATH: {"body_file": str(package), **timing}})

        serve(sign(package, VERSION, new_secret_key(server.folder, "stranger")), {})
        opener = RecordingOpener(desktop.artifacts)
        temp = desktop.home / "tmp"  # where the installer is written; goes with the session
        temp.mkdir()
        with QuorlUnderDriver(desktop, env={**opener.env(), "TMPDIR": str(temp)}) as quorl:
            offered = quorl.page.wait_for(LABEL, what="the update button's offer")
            expect(offered == f"Update to {VERSION}", f"the update button offers {offered!r}")
            quorl.screenshot_element(BUTTON, "button-offer.png")
            quorl.screenshot("offer.png")

            quorl.page.click(BUTTON)
            notice = quorl.page.wait_for(FAILURE_NOTICE, what="the refused package's notice")
            expect(notice.startswith("update failed: the package was signed with another key"),
                   f"the page says {notice!r} about a package signed with a stranger's key")
            offered = quorl.page.wait_for(LABEL, what="the update button's offer after the failure")
            expect(offered == f"Update to {VERSION}", f"after the failure the update button shows {offered!r}")
            expect(opener.arguments() == [] and not any(temp.iterdir()),
                   "the refused package was written or started")
            quorl.screenshot("refused.png")

            serve(sign(package, VERSION), SLOWLY)
            quorl.page.execute(RECORD_LABELS)
            quorl.page.click(BUTTON)
            quorl.page.wait_for(HALF_DONE, what="half of the package to arrive")
            quorl.screenshot_element(BUTTON, "button-progress.png")
            quorl.screenshot("progress.png")

            opener.wait_holding()
            restarting = quorl.page.wait_for(LABEL, what="the button's last text")
            expect(restarting == "restarting…", f"while the installer starts the button shows {restarting!r}")
            quorl.screenshot_element(BUTTON, "button-restarting.png")
            labels = quorl.page.execute("return window.__labels")
            shares = ["updating… 25%", "updating… 50%", "updating… 75%"]
            expect(labels[:5] == [f"Update to {VERSION}", "updating…", *shares]
                   and labels[-1] == "restarting…" and set(labels[5:-1]) <= {"updating… 100%"},
                   f"the button showed {labels}")

            expect(server.requests(PACKAGE_PATH) == ["application/octet-stream"] * 2,
                   f"the package was asked for with {server.requests(PACKAGE_PATH)}")
            expect(opener.opened() == package.read_bytes(), "xdg-open was given other bytes than the package")
            installer = opener.arguments()
            expect(len(installer) == 1 and Path(installer[0]).parent == temp,
                   f"xdg-open was started with {installer}, not one file in {temp}")
            opener.release()
            code = quorl.wait_exit()
            expect(code == 0, f"the application ended with {code} once the installer started, not 0")


if __name__ == "__main__":
    run_in_update_netns(main)
