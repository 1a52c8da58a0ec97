#!/usr/bin/python3
"""SIGTERM, SIGINT and SIGHUP end an application on the gtk backend through
its normal exit path, as its Quit item does: the process returns exit code 0
from its main loop instead of dying of the signal."""

import os
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
from desktop_session import DesktopSession, E2EFailure, run_test  # noqa: E402


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_app_stop_signals") as desktop:
        for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            app = desktop.start([binary, "--no-single-instance"], name=stop.name)
            app.wait_for_line(r"page: ready")
            app.process.send_signal(stop)
            code = app.wait_exit()
            if code != 0:
                raise E2EFailure(f"{stop.name} ended the application with {code}, not 0")


if __name__ == "__main__":
    run_test(main)
