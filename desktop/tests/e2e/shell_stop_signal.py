#!/usr/bin/python3
"""The application that the system asks to stop (SIGTERM: a logout, `kill`)
ends through its normal exit path: the window state is saved, the log file
holds the start-up line and the page's "[JS]" line, and the exit code is 0.
Every line is in the log file as soon as it is written, so an application
that is killed outright (SIGKILL, as a crash ends it) keeps them too."""

import json
import os
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import IDENTIFIER, QuorlUnderDriver, expect, log_file  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

START_LINE = "[quorl_desktop_lib][info] Starting Quorl desktop v0.1.0\n"


def page_line(quorl, desktop, message):
    """Has the page log `message`; the record is in the file once the call answers."""
    answer = quorl.page.invoke("js_log", {"level": "info", "message": message})
    expect(answer == {"ok": None}, f"js_log answered {answer}")
    record = f"[quorl_desktop_lib][info] [JS] {message}\n"
    log = log_file(desktop).read_text()
    expect(record in log, f"the log file lacks {record!r} while the application runs; it holds:\n{log}")
    return record


def main():
    with DesktopSession("shell_stop_signal") as desktop:
        state_file = Path(desktop.env["XDG_CONFIG_HOME"]) / IDENTIFIER / ".window-state.json"

        with QuorlUnderDriver(desktop) as quorl:
            stopped = page_line(quorl, desktop, "before SIGTERM")
            expect(not state_file.exists(), "the window state was saved before the application ended")
            os.kill(quorl.pid(), signal.SIGTERM)
            code = quorl.wait_exit()
            expect(code == 0, f"SIGTERM ended the application with {code}, not through its exit (0)")
        log = log_file(desktop).read_text()
        for record in (START_LINE, stopped):
            expect(record in log, f"after SIGTERM the log file lacks {record!r}; it holds:\n{log}")
        expect(state_file.exists(), "SIGTERM ended the application without saving the window state")
        expect("main" in json.loads(state_file.read_text()), "the saved window state lacks the main window")

        with QuorlUnderDriver(desktop) as quorl:
            killed = page_line(quorl, desktop, "before SIGKILL")
            os.kill(quorl.pid(), signal.SIGKILL)
            code = quorl.wait_exit()
            expect(code == 128 + signal.SIGKILL, f"the killed application ended with {code}")
        log = log_file(desktop).read_text()
        expect(log.count(START_LINE) == 2 and killed in log,
               f"after SIGKILL the log file lacks the second run's lines; it holds:\n{log}")


if __name__ == "__main__":
    run_test(main)
