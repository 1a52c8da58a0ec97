#!/usr/bin/python3
"""The page's log lines reach the application's log file: a js_log call from
the real main page is written as "[JS] " + the message at the level it names
(debug lines are dropped at the start-up level Info), next to the start-up
line; the file holds them once the application has ended."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, log_file, x11  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

MARKER = "e2e page line \u2713 with: colons [and] brackets"


def main():
    with DesktopSession("shell_page_log") as desktop:
        with QuorlUnderDriver(desktop) as quorl:
            for level, message in (("warn", MARKER), ("error", "e2e error line"),
                                   ("debug", "e2e debug line"), ("WARN", "e2e shouted line")):
                answer = quorl.page.invoke("js_log", {"level": level, "message": message})
                expect(answer == {"ok": None}, f"js_log {level} answered {answer}")
            x11.close(desktop, quorl.main_window())
            expect(quorl.wait_exit() == 0, "closing the main window did not exit with 0")

        log = log_file(desktop).read_text()
        for record in ("[quorl_desktop_lib][info] Starting Quorl desktop v0.1.0\n",
                       f"[quorl_desktop_lib][warning] [JS] {MARKER}\n",
                       "[quorl_desktop_lib][error] [JS] e2e error line\n",
                       "[quorl_desktop_lib][info] [JS] e2e shouted line\n"):
            expect(record in log, f"the log file lacks {record!r}; it holds:\n{log}")
        expect("e2e debug line" not in log, "a debug line was written at level Info")


if __name__ == "__main__":
    run_test(main)
