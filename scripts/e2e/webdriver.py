"""A WebKitWebDriver session that drives an application's own webview.

WebKitWebDriver (Debian's webkit2gtk-driver) starts the application binary
with the arguments given here, to which this session adds "--automation"
(the driver itself only sets WEBKIT_INSPECTOR_SERVER); a test build of the
application then accepts the automation session and hands it the view of its
first window. Scripts run in that page. Plain urllib against
the W3C WebDriver HTTP API; the driver's output (and the application's, which
inherits it) goes to <artefacts>/webdriver.log.

    with DesktopSession("ipc") as desktop:
        with WebDriverSession(desktop, binary) as page:
            page.wait_for("return document.readyState === 'complete'")
            assert page.execute_async("...") == ...
"""

import json
import socket
import urllib.error
import urllib.request
from pathlib import Path

from desktop_session import DEFAULT_TIMEOUT, E2EFailure, wait_until


class WebDriverError(E2EFailure):
    pass


def free_port(address="127.0.0.1"):
    """A port on `address` that nothing listens on (as the system chose it)."""
    with socket.socket() as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


class WebDriverSession:
    def __init__(self, desktop, binary, args=(), timeout=DEFAULT_TIMEOUT):
        self.timeout = timeout
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.driver = desktop.start(["WebKitWebDriver", f"--port={self.port}"], name="webdriver")
        wait_until(self._ready, timeout, "WebKitWebDriver to listen")
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(binary),
                                         "args": ["--automation", *(str(a) for a in args)]},
        }}}
        self.session = self._request("POST", "/session", capabilities)["sessionId"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}")
            except (E2EFailure, OSError):
                pass  # the application may have ended already
            self.session = None
        self.driver.stop()

    def application_pid(self):
        """The process id of the application that the driver started."""
        def child():
            for task in Path(f"/proc/{self.driver.pid}/task").iterdir():
                children = (task / "children").read_text().split()
                if children:
                    return int(children[0])
            return None
        return wait_until(child, self.timeout, "the driver's application process")

    def application_window(self, desktop):
        """The id of the application's first mapped top-level window."""
        def mapped():
            ids = desktop.command(["xdotool", "search", "--onlyvisible", "--pid",
                                   str(self.application_pid())], check=False).split()
            return int(ids[0]) if ids else None
        return wait_until(mapped, self.timeout, "the application's window")

    def _ready(self):
        try:
            return self._request("GET", "/status", timeout=2).get("ready", False)
        except (OSError, E2EFailure):
            return False

    def _request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout or self.timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = json.loads(error.read() or b"{}").get("value", {})
            raise WebDriverError(f"{method} {path}: {detail.get('error')}: {detail.get('message')}") from None

    def set_script_timeout(self, seconds):
        """How long a script may run before the driver gives up on it (30 s unless set)."""
        self._request("POST", f"/session/{self.session}/timeouts", {"script": int(seconds * 1000)})

    def execute(self, script, *args):
        """Runs `script` (a function body) in the page and answers its return value."""
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a callback as its last argument; answers what it is called with."""
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": script, "args": list(args)})

    def url(self):
        return self._request("GET", f"/session/{self.session}/url")

    def navigate(self, url):
        self._request("POST", f"/session/{self.session}/url", {"url": url})

    def click(self, css_selector):
        """Clicks the element as a user would (a real user gesture for the page)."""
        found = self._request("POST", f"/session/{self.session}/element",
                              {"using": "css selector", "value": css_selector})
        element = next(iter(found.values()))
        self._request("POST", f"/session/{self.session}/element/{element}/click", {})

    def wait_for(self, script, timeout=None, what=None):
        """Waits until `script` returns a true value in the page, and answers it."""
        def holds():
            try:
                return self.execute(script)
            except WebDriverError:
                return None  # the page may be between documents
        return wait_until(holds, timeout or self.timeout, what or script)

    def invoke(self, command, args=None):
        """Calls a native command through the page's IPC: {"ok": value} or {"error": text}."""
        return self.execute_async(
            "const [command, args, done] = arguments;"
            "window.__QUORL_IPC__.invoke(command, args).then("
            "  (value) => done({ ok: value }),"
            "  (error) => done({ error, type: typeof error }));",
            command, args if args is not None else {})
