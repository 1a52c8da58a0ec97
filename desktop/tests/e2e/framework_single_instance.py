#!/usr/bin/python3
"""Single instance on the gtk backend: a second launch hands its command line
to the running instance and ends with exit code 0 without opening a window;
the first instance's window comes forward (unminimized, shown, focused)."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, run_test  # noqa: E402


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_single_instance") as desktop:
        first = desktop.start([binary], name="first")
        first.wait_for_line(r"^page: ready")
        window = first.window(desktop)
        x11.minimize(desktop, window)

        second = desktop.start([binary, "--from-second-launch"], name="second")
        code = second.wait_exit(60)
        if code != 0:
            raise E2EFailure(f"the second launch ended with {code}, not 0:\n{second.output()}")
        if "page:" in second.output():
            raise E2EFailure(f"the second launch opened a page:\n{second.output()}")
        first.wait_for_line(r"^second instance: \S*gtk_test_app --from-second-launch$")

        x11.wait_brought_forward(desktop, window)
        desktop.screenshot("brought-forward.png")


if __name__ == "__main__":
    run_test(main)
