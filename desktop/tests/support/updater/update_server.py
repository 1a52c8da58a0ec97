#!/usr/bin/env python3
"""HTTPS server for the updater tests.

    update_server.py CERT KEY ROUTES REQUEST_LOG [PORT]

Listens on 127.0.0.1 at PORT (default: a port chosen by the system) and prints
that port as its first line. It ends when its standard input closes (the test
that started it has ended) or on SIGTERM.

ROUTES is a JSON file read again for every request, so a test can change what
is served between requests. It maps a path (query included) to an answer:

    {"status": 200,                 default 200
     "body": "text" | "body_file": "path",
     "headers": {"Name": "value"},
     "content_length": 600 | null,  default: the body's length; null: no
                                    Content-Length, the body ends when the
                                    connection closes
     "pieces": [100, 200, 300],     send the body in these pieces (the rest
                                    after them in one piece) ...
     "piece_delay": 0.2,            ... with this pause between pieces
     "body_delay": 1.5,             pause between the headers and the body
     "close_after": 300}            send only this many body bytes, then close

A path that ROUTES does not hold answers 404. Every request is appended to
REQUEST_LOG as one JSON line {"path", "accept"}.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

cert, key, routes_path, log_path = sys.argv[1:5]
port = int(sys.argv[5]) if len(sys.argv) > 5 else 0
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # keep the test output quiet
        pass

    def do_GET(self):
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept")}) + "\n")
        with open(routes_path) as f:
            route = json.load(f).get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        body = route.get("body", "").encode()
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        length = route.get("content_length", len(body))
        if length is not None:
            self.send_header("Content-Length", str(length))
        # One answer per connection, ended with TLS's close_notify, so that a
        # body without Content-Length, or shorter than announced, ends cleanly.
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        time.sleep(route.get("body_delay", 0))
        if "close_after" in route:
            body = body[: route["close_after"]]
        for size in route.get("pieces", []):
            piece, body = body[:size], body[size:]
            self.wfile.write(piece)
            self.wfile.flush()
            time.sleep(route.get("piece_delay", 0))
        if body:
            self.wfile.write(body)
        try:
            self.connection.unwrap()
        except (OSError, ValueError):
            pass


def end_with_stdin():
    sys.stdin.buffer.read()
    os._exit(0)


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=end_with_stdin, daemon=True).start()
server.serve_forever()
