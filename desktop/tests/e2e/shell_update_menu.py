#!/usr/bin/python3
"""The application menu in the real window, walked with the keyboard: its
three submenus "Quorl", "Edit" and "Window" (Right from "Window" comes back to
"Quorl"); "Close Tab" in "Window" sends menu:close-tab to the main page; and
"Check for Updates…" in "Quorl" checks the update endpoint and tells the pages
the outcome: update://available with a newer version, update://none when the
running version or nothing (204) is offered, update://error with the
updater's text when the check fails."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "updater"))
from shell_app import QuorlUnderDriver, expect, x11  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from update_e2e import ENDPOINT, RUNNING_VERSION, UpdateServer, description, run_in_update_netns  # noqa: E402

EVENTS = ["update://available", "update://none", "update://error", "menu:close-tab"]

# Records the events that reach this page (replacing the page's own event
# sink: what the page does with them is not looked at here).
RECORD_EVENTS = """
const [names, done] = arguments;
const ipc = window.__QUORL_IPC__;
window.__events = [];
Promise.all(names.map((event) => ipc.invoke('plugin:event|listen', { event }))).then((ids) => {
  ipc.setEventSink((message) => {
    if (ids.includes(message.id)) window.__events.push([message.event, message.payload]);
  });
  done(true);
}, (e) => done(String(e)));
"""

# Keys after F10 (which opens the first submenu): Down lands on its first
# item; separators and disabled items are skipped.
CHECK_FOR_UPDATES = ["Down", "Down", "Return"]
CLOSE_TAB = ["Right", "Right", "Down", "Down", "Return"]
CHECK_FOR_UPDATES_AFTER_A_ROUND = ["Right", "Right", "Right", "Down", "Down", "Return"]

CASES = [  # name, what the endpoint answers, the one event expected
    ("a newer version", description("0.3.0"), ["update://available", "0.3.0"]),
    ("the running version", description(RUNNING_VERSION), ["update://none", None]),
    ("nothing (204)", {"status": 204}, ["update://none", None]),
    ("a server error", {"status": 500, "body": "down"},
     ["update://error", f"the update server answered HTTP status 500 for {ENDPOINT}"]),
]


def choose(desktop, window, keys):
    x11.key(desktop, window, "F10")
    desktop.command(["xdotool", "key", "--delay", "100", *keys])


def main():
    with DesktopSession("shell_update_menu") as desktop, UpdateServer(desktop.artifacts / "server") as server:
        server.serve_release({"status": 204})
        with QuorlUnderDriver(desktop) as quorl:
            listening = quorl.page.execute_async(RECORD_EVENTS, EVENTS)
            expect(listening is True, f"cannot listen for the menu's events: {listening}")
            # The page's own check at start and the background check 3 s
            # after start-up; the next background check is 120 s away.
            server.wait_for_checks(2, "the page's and the background update checks")
            window = quorl.main_window()

            def received(count, what):
                return quorl.page.wait_for(f"return window.__events.length >= {count} && window.__events",
                                           what=what)

            x11.key(desktop, window, "F10")
            desktop.command(["xdotool", "key", "--delay", "100", "Down", "Down"])
            time.sleep(0.5)  # the highlight is drawn
            desktop.screenshot("quorl-menu.png")
            desktop.command(["xdotool", "key", "Escape", "Escape"])

            choose(desktop, window, CLOSE_TAB)
            expect(received(1, "menu:close-tab from Window > Close Tab") == [["menu:close-tab", None]],
                   f"Window > Close Tab sent {quorl.page.execute('return window.__events')}")

            for number, (name, release, event) in enumerate(CASES):
                server.serve_release(release)
                checks = len(server.requests())
                keys = CHECK_FOR_UPDATES_AFTER_A_ROUND if number == 0 else CHECK_FOR_UPDATES
                choose(desktop, window, keys)
                events = received(2 + number, f"the outcome of the check with {name}")
                expect(events[-1] == event, f"with {name} the menu's check sent {events[1:]}, expected {event}")
                expect(server.requests()[checks:] == ["application/json"],
                       f"with {name} the menu's check made the requests {server.requests()[checks:]}")
            time.sleep(1)
            events = quorl.page.execute("return window.__events")
            expect(len(events) == 1 + len(CASES), f"more events than checks arrived: {events}")
            expect(quorl.running(), "the application ended during the menu's checks")


if __name__ == "__main__":
    run_in_update_netns(main)
