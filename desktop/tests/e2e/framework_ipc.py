#!/usr/bin/python3
"""The page side of the gtk backend, driven through WebKitWebDriver: the page
script's metadata, command answers and error texts, events delivered to the
page's sink (a burst of them complete and in order), navigations refused by
the navigation hook, and an embedded frame of another origin that cannot
reach the native side."""

import http.server
import json
import os
import re
import sys
import threading
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
from desktop_session import DesktopSession, E2EFailure, expect, run_test, wait_until  # noqa: E402
from webdriver import WebDriverSession, free_port  # noqa: E402

# Posts a command to the address that the framework's page script uses, from
# inside a frame of another origin (which cannot know the top page's token),
# and reports what happened to the test's server.
FRAME_PAGE = b"""<!doctype html><meta charset="utf-8"><script>
const report = (result) => fetch('/result?' + new URLSearchParams(result));
const message = JSON.stringify({ cmd: 'log', args: { line: 'from the frame' } });
fetch('quorl://localhost/__ipc', { method: 'POST', body: 'guessed\\n' + message }).then(
  (response) => response.text().then((text) => report({ outcome: 'answered', status: response.status, text })),
  (error) => report({ outcome: 'refused', text: String(error && error.message || error) }));
</script>"""


class FrameServer(http.server.ThreadingHTTPServer):
    def __init__(self):
        super().__init__(("127.0.0.1", 0), FrameHandler)
        self.results = []


class FrameHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/result":
            self.server.results.append(dict(urllib.parse.parse_qsl(url.query)))
        body = FRAME_PAGE if url.path == "/frame.html" else b""
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_commands(page):
    expect("metadata", page.execute("return window.__QUORL_IPC__.metadata"),
           {"windowLabel": "main", "webviewLabel": "main"})
    value = {"text": "é ✓ \u2028 </script> \"quoted\"", "numbers": [0, -1, 9007199254740991, 0.5],
             "nested": {"list": [None, True, False], "empty": {}}}
    expect("echo", page.invoke("echo", {"value": value}), {"ok": value})
    expect("a command's error", page.invoke("fail", {"text": "it failed"}),
           {"error": "it failed", "type": "string"})
    expect("an unknown command", page.invoke("no_such_command"),
           {"error": "Command no_such_command not found", "type": "string"})
    expect("a missing argument", page.invoke("echo", {}),
           {"error": "invalid args `value` for command `echo`: missing required key", "type": "string"})


def check_events(page):
    received = page.execute_async("""
        const done = arguments[0];
        const ipc = window.__QUORL_IPC__;
        ipc.setEventSink((message) => done(message));
        ipc.invoke('plugin:event|listen', { event: 'test:ping' })
          .then((id) => ipc.invoke('emit_back', { event: 'test:ping', payload: { id, text: '"\\u2028</script>' } }))
          .catch((error) => done({ failed: error }));
    """)
    if "failed" in received:
        raise E2EFailure(f"listening or emitting failed: {received['failed']}")
    expect("the delivered event", received,
           {"event": "test:ping", "id": received["payload"]["id"],
            "payload": {"id": received["payload"]["id"], "text": "\"\u2028</script>"}})


def check_event_burst(page):
    """Events sent faster than the page takes them all arrive, in order."""
    received = page.execute_async("""
        const done = arguments[0];
        const ipc = window.__QUORL_IPC__;
        const payloads = [];
        ipc.setEventSink((message) => {
          payloads.push(message.payload);
          if (payloads.length === 300) done(payloads);
        });
        ipc.invoke('plugin:event|listen', { event: 'test:burst' })
          .then(() => ipc.invoke('emit_burst', { event: 'test:burst', count: 300 }))
          .catch((error) => done({ failed: error }));
    """)
    expect("a burst of 300 events", received, list(range(300)))


def check_refused_navigations(page, app):
    start = page.url()
    # A script's navigation is decided when it answers or fails: here a
    # closed port on another loopback address, so nothing is resolved.
    away = f"http://127.0.0.2:{free_port('127.0.0.2')}/away"
    page.execute("location.href = arguments[0];", away)
    app.wait_for_line(f"^refused: {re.escape(away)}$")
    # A link that opens a new window, followed by a user's click.
    page.execute("""
        const link = document.createElement('a');
        link.id = 'popup';
        link.href = 'https://refused.invalid/popup';
        link.target = '_blank';
        link.textContent = 'popup';
        document.body.append(link);""")
    page.click("#popup")
    app.wait_for_line(r"^refused: https://refused\.invalid/popup$")
    expect("the page after refused navigations", page.url(), start)


def check_foreign_frame(page, app):
    server = FrameServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        port = server.server_address[1]
        page.navigate(f"quorl://localhost/frame_host.html?port={port}")
        app.wait_for_line(r"^page: frame host ready$")
        wait_until(lambda: server.results, what="the frame to report")
        result = server.results[0]
        if result["outcome"] != "refused":
            raise E2EFailure(f"a frame of another origin reached the native side: {json.dumps(result)}")
        if "page: from the frame" in app.output():
            raise E2EFailure("the frame's command ran natively")
        print(f"foreign frame: {json.dumps(result)}")
    finally:
        server.shutdown()


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_ipc") as desktop:
        with WebDriverSession(desktop, binary) as page:
            page.driver.wait_for_line(r"^page: ready window=main")
            check_commands(page)
            check_events(page)
            check_event_burst(page)
            check_refused_navigations(page, page.driver)
            check_foreign_frame(page, page.driver)


if __name__ == "__main__":
    run_test(main)
