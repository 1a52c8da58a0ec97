#!/usr/bin/python3
"""The gtk backend's window: it opens at the configured 1200 x 800 with a
rendered page, cannot be made smaller than 820 x 560, the page's first command
arrives natively with the labels and origin fixed by the framework, and a
close request from the window manager ends the application with exit code 0
(its last window is gone)."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, pixel, run_test, wait_until  # noqa: E402

PAGE_BLUE = (30, 60, 120)  # the test page's background (pages/style.css)


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_window") as desktop:
        app = desktop.start([binary])
        app.wait_for_line(r"^page: ready window=main webview=main origin=quorl://localhost$")
        window = app.window(desktop)
        size = x11.geometry(desktop, window)
        if (size.width, size.height) != (1200, 800):
            raise E2EFailure(f"the window opened at {size.width}x{size.height}, not 1200x800")

        # The window is transparent: what shows is what the page painted.
        def painted():
            shot = desktop.screenshot("window.png")
            return pixel(shot, size.x + 600, size.y + 400) == PAGE_BLUE
        wait_until(painted, what="the page to be painted in the window")

        x11.resize(desktop, window, 400, 300)
        wait_until(lambda: x11.geometry(desktop, window)[2:] == (820, 560),
                   what="the window manager to stop the window at 820x560")
        desktop.screenshot("window-smallest.png")

        x11.close(desktop, window)
        code = app.wait_exit()
        if code != 0:
            raise E2EFailure(f"closing the last window ended the application with {code}, not 0")


if __name__ == "__main__":
    run_test(main)
