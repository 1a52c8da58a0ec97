#!/usr/bin/python3
"""The alert window in the real application: the main page's first alert
opens the window "notify" at the top right of the work area of the main
window's monitor; a click on an alert brings the minimized main window back
and the emptied alert window hides; a later alert shows the same window
again, and it hides by itself once that alert has expired. The alert code
logs no trouble on the way."""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, log_file, wait_until, x11  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

ALERT_WIDTH = 360   # CSS pixels; the session's scale is 1
EDGE_MARGIN = 12

# The settings' sample alert goes through the same router as a mention does.
SAMPLE_ALERT = "document.getElementById('sample-alert').click(); return true;"


def work_area(desktop):
    """x, y, width, height of the first desktop's work area (_NET_WORKAREA)."""
    out = desktop.command(["xprop", "-root", "_NET_WORKAREA"])
    return tuple(int(n) for n in re.findall(r"\d+", out.split("=", 1)[1])[:4])


def main():
    with DesktopSession("web_alert_window") as desktop:
        with QuorlUnderDriver(desktop) as quorl:
            main_window = quorl.main_window()
            quorl.page.execute(SAMPLE_ALERT)
            alert_window = wait_until(
                lambda: next((w for w in quorl.windows() if w != main_window), None),
                what="the alert window")
            desktop.screenshot("alert-window.png")

            area_x, area_y, area_width, _ = work_area(desktop)
            where = x11.geometry(desktop, alert_window)
            expect((where.x, where.y) == (area_x + area_width - ALERT_WIDTH - EDGE_MARGIN, area_y + EDGE_MARGIN),
                   f"the alert window is at {where}, not at the top right of the work area {work_area(desktop)}")
            expect(where.width == ALERT_WIDTH, f"the alert window is {where.width} pixels wide")

            x11.minimize(desktop, main_window)
            wait_until(lambda: x11.is_minimized(desktop, main_window), what="the main window to minimize")

            # The alert window's page may still be loading: click its alert until
            # the window hides, and never once it has (no stray click may reach
            # the next alert).
            def clicked_away():
                if alert_window not in quorl.windows():
                    return True
                desktop.command(["xdotool", "mousemove", "--window", str(alert_window), "60", "30", "click", "1"])
                return False
            wait_until(clicked_away, interval=2.0, what="the clicked alert window to hide")
            desktop.command(["xdotool", "mousemove", "10", "1000"])
            wait_until(lambda: not x11.is_minimized(desktop, main_window),
                       what="the main window to come back after a click on the alert")

            quorl.page.execute(SAMPLE_ALERT)
            wait_until(lambda: alert_window in quorl.windows(), what="the alert window to show again")
            expect(len(quorl.windows()) == 2, f"a second alert window was made: {quorl.windows()}")
            wait_until(lambda: alert_window not in quorl.windows(), timeout=40,
                       what="the alert window to hide once its alert expired")
            x11.close(desktop, main_window)
            expect(quorl.wait_exit() == 0, "closing the main window did not exit with 0")

        warnings = [line for line in log_file(desktop).read_text().splitlines() if "[JS] notify: " in line]
        expect(warnings == [], "the alert code logged trouble:\n" + "\n".join(warnings))


if __name__ == "__main__":
    run_test(main)
