#!/usr/bin/python3
"""The application's main window on the gtk backend: it opens at the
configured 1200 x 800 and shows the rendered entry page, cannot be made
smaller than 820 x 560, and the page's own commands reach the native side
(its log lines appear on standard output)."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, pixel, run_test, wait_until  # noqa: E402


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "quorl"
    with DesktopSession("framework_app_window") as desktop:
        app = desktop.start([binary])
        window = app.window(desktop)
        size = x11.geometry(desktop, window)
        if (size.width, size.height) != (1200, 800):
            raise E2EFailure(f"the main window opened at {size.width}x{size.height}, not 1200x800")
        # A line the page sent through js_log: the page runs and reaches the native side.
        app.wait_for_line(r"\]\[quorl_desktop_lib\]\[\w+\] \[JS\] ")

        # The window is transparent; once the page has painted, its middle is
        # no longer the black of unpainted pixels.
        def painted():
            shot = desktop.screenshot("main-window.png")
            return pixel(shot, size.x + size.width // 2, size.y + size.height // 2) != (0, 0, 0)
        wait_until(painted, what="the entry page to be painted")

        x11.resize(desktop, window, 500, 400)
        wait_until(lambda: x11.geometry(desktop, window)[2:] == (820, 560),
                   what="the window to stop at 820x560")


if __name__ == "__main__":
    run_test(main)
