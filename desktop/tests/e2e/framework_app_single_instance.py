#!/usr/bin/python3
"""A second launch of the application while it runs with its main window
minimized: the second process opens no window and ends with exit code 0, and
the first instance's main window comes back unminimized, shown and focused."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, run_test  # noqa: E402


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "quorl"
    with DesktopSession("framework_app_single_instance") as desktop:
        first = desktop.start([binary], name="first")
        window = first.window(desktop)
        first.wait_for_line(r"Starting Quorl desktop v0\.1\.0")
        x11.minimize(desktop, window)

        second = desktop.start([binary, "--ignored-argument"], name="second")
        code = second.wait_exit(60)
        if code != 0:
            raise E2EFailure(f"the second launch ended with {code}, not 0:\n{second.output()}")
        windows = desktop.command(["xdotool", "search", "--pid", str(second.pid)], check=False).split()
        if windows or "Starting Quorl desktop" in second.output():
            raise E2EFailure(f"the second launch started an application of its own:\n{second.output()}")

        x11.wait_brought_forward(desktop, window)
        desktop.screenshot("brought-forward.png")
        if first.process.poll() is not None:
            raise E2EFailure(f"the first instance ended with {first.process.returncode}")


if __name__ == "__main__":
    run_test(main)
