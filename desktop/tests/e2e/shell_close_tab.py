#!/usr/bin/python3
"""Ctrl+W in the main window chooses the menu's "Close Tab": the main page
receives menu:close-tab with a null payload, and the application goes on."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, x11  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

# Records every menu:close-tab that reaches this page's listener of its own
# (replacing the page's event sink, which this test does not need).
RECORD_CLOSE_TAB = """
const done = arguments[0];
const ipc = window.__QUORL_IPC__;
window.__closeTab = [];
ipc.invoke('plugin:event|listen', { event: 'menu:close-tab' }).then((id) => {
  ipc.setEventSink((message) => {
    if (message.id === id) window.__closeTab.push([message.event, message.payload]);
  });
  done(true);
}, (e) => done(String(e)));
"""


def main():
    with DesktopSession("shell_close_tab") as desktop:
        with QuorlUnderDriver(desktop) as quorl:
            listening = quorl.page.execute_async(RECORD_CLOSE_TAB)
            expect(listening is True, f"cannot listen for menu:close-tab: {listening}")
            x11.key(desktop, quorl.main_window(), "ctrl+w")
            received = quorl.page.wait_for(
                "return window.__closeTab.length > 0 && window.__closeTab",
                what="menu:close-tab in the main page")
            expect(received == [["menu:close-tab", None]],
                   f"menu:close-tab arrived as {received}, not once with null")
            time.sleep(1)
            expect(quorl.page.execute("return window.__closeTab.length") == 1,
                   "menu:close-tab arrived more than once")
            expect(quorl.running(), "the application ended after Ctrl+W")


if __name__ == "__main__":
    run_test(main)
