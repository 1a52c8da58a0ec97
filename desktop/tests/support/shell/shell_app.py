"""The Quorl application in a DesktopSession, for the shell's end-to-end tests.

    with DesktopSession("name") as desktop:
        with QuorlUnderDriver(desktop) as quorl:
            quorl.page.invoke("js_log", {...})
            quorl.close_main_window()
            assert quorl.wait_exit() == 0

WebKitWebDriver starts the application itself; a small launcher between the
two records the application's process id and exit code, so that a test can
act on its windows and see how it ended, and sets the variables of `env`
(e.g. a PATH with stand-in programs) for the application alone.
"""

import os
import shlex
import stat
import sys
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[4]
sys.path.insert(0, str(SOURCE_DIR / "scripts" / "e2e"))
import x11  # noqa: E402
from desktop_session import E2EFailure, wait_until  # noqa: E402
from webdriver import WebDriverSession  # noqa: E402

IDENTIFIER = "chat.quorl.desktop"

# Answers once fonts are loaded and two frames have been drawn since, so that
# the screen shows the page as it is now.
PAINTED = """
const done = arguments[arguments.length - 1];
document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
"""
# The element's box in the page, and the height of the page's viewport.
BOX = """
const box = document.querySelector(arguments[0]).getBoundingClientRect();
return { x: box.x, y: box.y, width: box.width, height: box.height, innerHeight: window.innerHeight };
"""


def quorl_binary():
    return Path(os.environ["QUORL_BINARY_DIR"]) / "quorl"


def log_file(desktop):
    """The log file that the application writes in this session."""
    return Path(desktop.env["XDG_DATA_HOME"]) / IDENTIFIER / "logs" / "Quorl.log"


class QuorlUnderDriver:
    def __init__(self, desktop, env=None):
        self.desktop = desktop
        folder = desktop.artifacts / "launcher"
        folder.mkdir(exist_ok=True)
        self._pid_file = folder / "pid"
        self._code_file = folder / "exit-code"
        # A later run in the same session starts without the last one's record.
        for record in (self._pid_file, self._code_file):
            record.unlink(missing_ok=True)
        launcher = folder / "quorl"
        exports = "".join(f"export {name}={shlex.quote(value)}\n" for name, value in (env or {}).items())
        launcher.write_text(
            "#!/bin/sh\n"
            f"echo $$ > '{self._pid_file}'\n"
            f"{exports}"
            f"'{quorl_binary()}' \"$@\"\n"
            f"echo $? > '{self._code_file}'\n")
        launcher.chmod(launcher.stat().st_mode | stat.S_IXUSR)
        self.page = WebDriverSession(desktop, launcher)
        self.page.wait_for("return document.readyState === 'complete' && !!window.__QUORL_IPC__",
                           what="the main page to load")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.page.close()
        return False

    def pid(self):
        """The application's process id (the launcher's only child)."""
        launcher = int(wait_until(lambda: self._pid_file.exists() and self._pid_file.read_text().strip(),
                                  what="the launcher to start"))
        children = Path(f"/proc/{launcher}/task/{launcher}/children")
        return int(wait_until(lambda: children.exists() and children.read_text().split(),
                              what="the application process")[0])

    def windows(self):
        """The ids of the application's mapped top-level windows."""
        out = self.desktop.command(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid())],
                                   check=False)
        return [int(word) for word in out.split()]

    def main_window(self):
        return wait_until(lambda: self.windows()[:1], what="the main window")[0]

    def wait_painted(self):
        """Waits until the main page's current state is on the screen."""
        self.page.execute_async(PAINTED)

    def screenshot(self, file_name):
        """The whole screen once the main page has painted (see DesktopSession.screenshot)."""
        self.wait_painted()
        return self.desktop.screenshot(file_name)

    def screenshot_element(self, css_selector, file_name, margin=8):
        """Once the main page has painted, saves the part of the screen where
        it draws the element (with a margin around it) as
        <artefacts>/<file_name>, and answers the path."""
        self.wait_painted()
        box = self.page.execute(BOX, css_selector)
        window = x11.geometry(self.desktop, self.main_window())
        # The page fills the window below the menu bar.
        page_top = window.y + window.height - box["innerHeight"]
        left = max(0, window.x + int(box["x"]) - margin)
        top = max(0, page_top + int(box["y"]) - margin)
        size = f"{int(box['width']) + 2 * margin}x{int(box['height']) + 2 * margin}"
        path = self.desktop.artifacts / file_name
        self.desktop.command(["import", "-window", "root", "-crop", f"{size}+{left}+{top}", "+repage", path])
        return path

    def wait_exit(self):
        """The application's exit code once it has ended."""
        text = wait_until(lambda: self._code_file.exists() and self._code_file.read_text().strip(),
                          what="the application to end")
        return int(text)

    def running(self):
        return not self._code_file.exists()


def recording_opener(desktop):
    """An xdg-open on PATH that records what it is asked to open, so that no
    test hands an address to a real browser; answers the record's path."""
    folder = desktop.artifacts / "bin"
    folder.mkdir()
    record = desktop.artifacts / "opened.txt"
    opener = folder / "xdg-open"
    opener.write_text(f"#!/bin/sh\necho \"$1\" >> '{record}'\n")
    opener.chmod(0o755)
    desktop.env["PATH"] = f"{folder}:{desktop.env['PATH']}"
    return record


def expect(condition, message):
    if not condition:
        raise E2EFailure(message)


__all__ = ["QuorlUnderDriver", "expect", "log_file", "quorl_binary", "recording_opener", "x11", "E2EFailure",
           "wait_until"]
