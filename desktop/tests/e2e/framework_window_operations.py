#!/usr/bin/python3
"""The gtk backend's window operations, asked for by the page and checked on
the X server: size and position in physical pixels, the monitor, visibility,
minimizing, focus, and moving the window by dragging from the page."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, expect, run_test, wait_until  # noqa: E402
from webdriver import WebDriverSession  # noqa: E402


def window_op(page, op, **args):
    answer = page.invoke(f"plugin:window|{op}", args)
    if "error" in answer:
        raise E2EFailure(f"{op} failed: {answer['error']}")
    return answer["ok"]


def check_geometry(page, desktop, window):
    window_op(page, "set_size", value={"width": 1000, "height": 700})
    wait_until(lambda: x11.geometry(desktop, window)[2:] == (1000, 700), what="the window to be 1000x700")
    expect("inner_size", window_op(page, "inner_size"), {"width": 1000, "height": 700})

    window_op(page, "set_position", value={"x": 100, "y": 120})
    wait_until(lambda: window_op(page, "outer_position") == {"x": 100, "y": 120},
               what="the frame to be at 100,120")
    client = x11.geometry(desktop, window)
    expect("inner_position", window_op(page, "inner_position"), {"x": client.x, "y": client.y})
    outer = window_op(page, "outer_size")
    if outer["width"] < 1000 or outer["height"] <= 700:
        raise E2EFailure(f"outer_size {outer} does not hold the frame around 1000x700")

    monitor = window_op(page, "current_monitor")
    expect("the monitor's area", (monitor["position"], monitor["size"], monitor["scaleFactor"]),
           ({"x": 0, "y": 0}, {"width": 1920, "height": 1080}, 1))
    expect("monitor_from_point outside the screen", window_op(page, "monitor_from_point", x=5000, y=5),
           None)


def check_visibility_and_focus(page, desktop, window):
    expect("is_focused", window_op(page, "is_focused"), True)
    window_op(page, "hide")
    wait_until(lambda: not x11.is_viewable(desktop, window), what="hide to unmap the window")
    expect("is_visible after hide", window_op(page, "is_visible"), False)
    window_op(page, "show")
    wait_until(lambda: x11.is_viewable(desktop, window), what="show to map the window")

    x11.minimize(desktop, window)
    wait_until(lambda: window_op(page, "is_minimized"), what="is_minimized to see the minimized window")
    window_op(page, "unminimize")
    window_op(page, "set_focus")
    x11.wait_brought_forward(desktop, window)


def check_dragging(page, desktop, window):
    answer = page.invoke("plugin:window|start_dragging")
    if "error" not in answer:
        raise E2EFailure("start_dragging without a pressed mouse button succeeded")
    page.execute("""
        document.addEventListener('mousedown', () => {
          window.__QUORL_IPC__.invoke('plugin:window|start_dragging', {})
            .then(() => { window.dragStarted = 'yes'; }, (error) => { window.dragStarted = error; });
        });""")
    before = x11.geometry(desktop, window)
    grab_x, grab_y = before.x + 400, before.y + 300
    desktop.command(["xdotool", "mousemove", "--sync", grab_x, grab_y, "mousedown", "1"])
    started = page.wait_for("return window.dragStarted", what="the page to start dragging")
    if started != "yes":
        raise E2EFailure(f"start_dragging with the button held failed: {started}")
    for step in range(1, 11):
        desktop.command(["xdotool", "mousemove", "--sync", grab_x + 20 * step, grab_y + 10 * step])
    desktop.command(["xdotool", "mouseup", "1"])
    after = wait_until(lambda: (g := x11.geometry(desktop, window)) != before and g,
                       what="dragging to move the window")
    moved = (after.x - before.x, after.y - before.y)
    if abs(moved[0] - 200) > 20 or abs(moved[1] - 100) > 20:
        raise E2EFailure(f"dragging by (200, 100) moved the window by {moved}")


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_window_operations") as desktop:
        with WebDriverSession(desktop, binary) as page:
            page.driver.wait_for_line(r"^page: ready")
            window = page.application_window(desktop)
            check_geometry(page, desktop, window)
            check_visibility_and_focus(page, desktop, window)
            check_dragging(page, desktop, window)
            desktop.screenshot("after-operations.png")


if __name__ == "__main__":
    run_test(main)
