#!/usr/bin/python3
"""A page of another origin in the main window gets every command refused:
the shell's own commands and the framework's and plugins' alike answer
"Command <name> not allowed by ACL", and none of them acts (no log line, no
address handed to the system). Back on the application's own page, the same
window may call them again. The other origin is a page that a local test
server serves on http://127.0.0.1."""

import http.server
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, log_file, recording_opener, x11  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

MARKER = "foreign page line"
COMMANDS = [
    ("js_log", {"level": "warn", "message": MARKER}),
    ("check_for_updates", {}),
    ("install_update", {}),
    ("start_device_link", {"server": "http://127.0.0.1:9"}),
    ("convert_notify_to_panel", {}),
    ("mesh_start", {"nick": "foreign"}),
    ("mesh_stop", {}),
    ("mesh_join", {"chans": ["general"]}),
    ("mesh_send", {"chan": "general", "body": "hi", "kind": "text", "replyTo": ""}),
    ("mesh_send_to", {"peer": "p", "t": "x", "d": None}),
    ("mesh_peers", {}),
    ("plugin:window|show", {}),
    ("plugin:window|start_dragging", {}),
    ("plugin:event|listen", {"event": "menu:close-tab"}),
    ("plugin:event|emit_to", {"target": "main", "event": "x", "payload": None}),
    ("plugin:webview|create_webview_window", {"options": {"label": "notify", "url": "notify.html"}}),
    ("plugin:opener|open_url", {"url": "https://example.net/"}),
    ("plugin:notification|notify", {"options": {"title": "t", "body": "b"}}),
    ("plugin:app|version", {}),
]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    (folder / "foreign.html").write_text("<!doctype html><title>foreign</title><p>foreign page</p>\n")
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), lambda *a: QuietHandler(*a, directory=str(folder)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def navigate(quorl, url, origin):
    quorl.page.execute("window.location.href = arguments[0];", url)
    quorl.page.wait_for(
        f"return window.location.origin === {origin!r} && document.readyState === 'complete'"
        " && !!window.__QUORL_IPC__", what=f"the page at {url}")


def main():
    with DesktopSession("shell_foreign_origin") as desktop:
        opened = recording_opener(desktop)
        server = serve(desktop.artifacts)
        foreign = f"http://127.0.0.1:{server.server_address[1]}"
        try:
            with QuorlUnderDriver(desktop) as quorl:
                navigate(quorl, f"{foreign}/foreign.html", foreign)
                label = quorl.page.execute("return window.__QUORL_IPC__.metadata.windowLabel")
                expect(label == "main", f"the foreign page is in window {label!r}, not main")
                for command, args in COMMANDS:
                    answer = quorl.page.invoke(command, args)
                    expected = {"error": f"Command {command} not allowed by ACL", "type": "string"}
                    expect(answer == expected, f"{command} from {foreign} answered {answer}")

                navigate(quorl, "quorl://localhost/index.html", "quorl://localhost")
                answer = quorl.page.invoke("js_log", {"level": "warn", "message": "own page line"})
                expect(answer == {"ok": None}, f"js_log from the own page answered {answer}")
                x11.close(desktop, quorl.main_window())
                expect(quorl.wait_exit() == 0, "closing the main window did not exit with 0")
        finally:
            server.shutdown()

        log = log_file(desktop).read_text()
        expect("[JS] own page line" in log, "the own page's line is missing from the log")
        expect(MARKER not in log, "the foreign page's js_log was written")
        expect(not opened.exists(), f"an address was handed to the system: {opened.read_text() if opened.exists() else ''}")


if __name__ == "__main__":
    run_test(main)
