"""A small web site on one loopback address, for the shell's navigation tests.

    with LoopbackSite("127.0.0.2") as site:
        site.page("/frame.html", "<p>a frame</p>")
        site.redirect("/hop", "/frame.html")
        ... site.origin ("http://127.0.0.2:<port>"), site.requests ...

Every address of 127.0.0.0/8 is the machine itself, so sites on 127.0.0.2 and
127.0.0.3 are other origins (and, to the shell, outside hosts) that no test
has to resolve or reach beyond this machine. The site records the path of
every request it receives (with the query); it answers by the path alone,
and a path it does not know with 404.
"""

import http.server
import threading
import urllib.parse


class LoopbackSite:
    def __init__(self, address):
        self.requests = []
        self._routes = {}
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requests.append(self.path)
                path = urllib.parse.urlsplit(self.path).path
                status, headers, body = site._routes.get(path, (404, {}, "not found"))
                data = body.encode()
                self.send_response(status)
                for name, value in {"Content-Type": "text/html; charset=utf-8", **headers}.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer((address, 0), Handler)
        self.origin = f"http://{address}:{self._server.server_address[1]}"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def page(self, path, body, headers=None):
        """Answers `path` with `body` (HTML unless `headers` name another Content-Type)."""
        self._routes[path] = (200, headers or {}, body)

    def redirect(self, path, location):
        self._routes[path] = (302, {"Location": location}, "")

    def challenge(self, path):
        """Answers `path` with 401 and a challenge for a user name and password."""
        self._routes[path] = (401, {"WWW-Authenticate": 'Basic realm="outside"'}, "sign in")

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
