#!/usr/bin/python3
"""Closing the alert window leaves the application running; closing the main
window ends it with exit code 0 even while the alert window is open."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, wait_until, x11  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

NOTIFY = {"options": {"label": "notify", "url": "notify.html", "width": 360, "height": 120,
                      "visible": True, "focus": False, "decorations": True}}


def open_notify(quorl, main_window):
    answer = quorl.page.invoke("plugin:webview|create_webview_window", NOTIFY)
    expect(answer == {"ok": None}, f"creating the alert window answered {answer}")
    others = wait_until(lambda: [w for w in quorl.windows() if w != main_window],
                        what="the alert window to map")
    return others[0]


def main():
    with DesktopSession("shell_close_main") as desktop:
        with QuorlUnderDriver(desktop) as quorl:
            main_window = quorl.main_window()
            notify = open_notify(quorl, main_window)
            x11.close(desktop, notify)
            wait_until(lambda: notify not in quorl.windows(), what="the alert window to close")
            time.sleep(1)
            expect(quorl.running(), "closing the alert window ended the application")

            open_notify(quorl, main_window)
            x11.close(desktop, main_window)
            code = quorl.wait_exit()
            expect(code == 0, f"closing the main window ended the application with {code}, not 0")


if __name__ == "__main__":
    run_test(main)
