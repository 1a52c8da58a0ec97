#!/usr/bin/python3
"""A page's desktop notification on the gtk backend goes out on the session
bus as the freedesktop.org Notify call, with the page's title and body."""

import os
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
from desktop_session import DesktopSession, E2EFailure, run_test  # noqa: E402
from webdriver import WebDriverSession  # noqa: E402

TITLE = "Quorl e2e notification"
BODY = "from the page \u2713 with \"quotes\""


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_notification", window_manager=False) as desktop:
        monitor = desktop.start(["dbus-monitor", "--session",
                                 "type='method_call',interface='org.freedesktop.Notifications'"])
        monitor.wait_for_line(r"member=NameAcquired")
        with WebDriverSession(desktop, binary) as page:
            page.driver.wait_for_line(r"^page: ready")
            answer = page.invoke("plugin:notification|notify", {"options": {"title": TITLE, "body": BODY}})
            if answer != {"ok": None}:
                raise E2EFailure(f"notify answered {answer}")
            # dbus-monitor prints the Notify call's strings as they are, one a line.
            monitor.wait_for_line(r"member=Notify$")
            monitor.wait_for_line(re.escape(f'string "{TITLE}"'))
            monitor.wait_for_line(re.escape(f'string "{BODY}"'))


if __name__ == "__main__":
    run_test(main)
