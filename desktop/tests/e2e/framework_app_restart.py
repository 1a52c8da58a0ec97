#!/usr/bin/python3
"""The main window's size and position come back after a restart: the
window-state plugin saves them when the application ends and restores them
on the next start, on the gtk backend's real window."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, run_test, wait_until  # noqa: E402

WANTED = x11.Geometry(x=240, y=180, width=1000, height=700)


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "quorl"
    with DesktopSession("framework_app_restart") as desktop:
        first = desktop.start([binary], name="first-run")
        window = first.window(desktop)
        first.wait_for_line(r"Starting Quorl desktop v0\.1\.0")
        x11.resize(desktop, window, WANTED.width, WANTED.height)
        x11.move(desktop, window, WANTED.x, WANTED.y)
        placed = wait_until(lambda: (g := x11.geometry(desktop, window))[2:] == WANTED[2:] and g,
                            what="the window to take the new size")
        x11.close(desktop, window)
        if (code := first.wait_exit()) != 0:
            raise E2EFailure(f"closing the main window ended the first run with {code}")

        second = desktop.start([binary], name="second-run")
        window = second.window(desktop)
        second.wait_for_line(r"Starting Quorl desktop v0\.1\.0")
        restored = x11.geometry(desktop, window)
        desktop.screenshot("restored.png")
        if restored != placed:
            raise E2EFailure(f"the window came back at {restored}, not at {placed}")


if __name__ == "__main__":
    run_test(main)
