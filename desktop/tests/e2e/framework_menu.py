#!/usr/bin/python3
"""The gtk backend's menu bar: an item's accelerator reports its id, a
disabled item's accelerator does nothing, the predefined About opens the About
box, Minimize (Ctrl+M) minimizes the window and Quit (Ctrl+Q) ends the
application with 0."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, run_test, wait_until  # noqa: E402


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_menu") as desktop:
        app = desktop.start([binary])
        app.wait_for_line(r"^page: ready")
        window = app.window(desktop)
        desktop.screenshot("menu-bar.png")

        # The disabled item's accelerator goes first: keys are handled in
        # order, so once close_tab is reported Ctrl+D has been dealt with.
        x11.key(desktop, window, "ctrl+d")
        x11.key(desktop, window, "ctrl+w")
        app.wait_for_line(r"^menu: close_tab$")
        if "menu: disabled" in app.output():
            raise E2EFailure("the accelerator of a disabled item was answered")

        # The predefined About, reached through the menus' access keys.
        x11.key(desktop, window, "alt+a")
        desktop.command(["xdotool", "key", "a"])
        about = wait_until(lambda: desktop.command(["xdotool", "search", "--onlyvisible", "--name",
                                                    "^About GtkTestApp$"], check=False).split(),
                           what="the About box")
        desktop.screenshot("about.png")
        x11.key(desktop, int(about[0]), "Escape")
        wait_until(lambda: not desktop.command(["xdotool", "search", "--onlyvisible", "--name",
                                                "^About GtkTestApp$"], check=False).split(),
                   what="the About box to close")

        x11.key(desktop, window, "ctrl+m")
        wait_until(lambda: x11.is_minimized(desktop, window), what="Minimize to minimize the window")

        x11.activate(desktop, window)
        x11.key(desktop, window, "ctrl+q")
        code = app.wait_exit()
        if code != 0:
            raise E2EFailure(f"Quit ended the application with {code}, not 0")


if __name__ == "__main__":
    run_test(main)
