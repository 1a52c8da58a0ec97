#!/usr/bin/python3
"""A panic while the application context is created ends the start: exit code
101, the panic report and one line about the context on standard error, and
nothing built: the log folder, which the build creates before any window,
does not exist. Uses the test build's fault switch."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import expect, log_file, quorl_binary  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402


def main():
    with DesktopSession("shell_context_panic") as desktop:
        app = desktop.start([quorl_binary()], env={"QUORL_TEST_CONTEXT_PANIC": "1"})
        code = app.wait_exit()
        output = app.output()
        expect(code == 101, f"the start ended with {code}, not 101; output:\n{output}")
        report = "thread 'create-context' panicked at "
        line = "the generated application context panicked during creation\n"
        expect(report in output and line in output, f"standard error lacks the panic lines:\n{output}")
        expect(output.index(report) < output.index(line), "the context line came before the report")
        expect(output.count(line) == 1, "the context line was written more than once")
        expect("Starting Quorl desktop" not in output, "the application was set up")
        expect(not log_file(desktop).parent.exists(), "logging started before the context existed")


if __name__ == "__main__":
    run_test(main)
