#!/usr/bin/python3
"""The content scheme of the gtk backend, seen from a page: answers with the
core's status, type and headers (the policy on pages, which WebKit enforces,
and Access-Control-Allow-Origin with the page's origin), paths handed over as
the URL carries them, and nothing served for another host."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
from desktop_session import DesktopSession, E2EFailure, expect, run_test  # noqa: E402
from webdriver import WebDriverSession  # noqa: E402

# The test application's policy (gtk_test_app.cpp).
POLICY = "default-src 'self'; script-src 'self'; connect-src *; frame-src 'self' http://127.0.0.1:*"

FETCH = """
    const [url, done] = arguments;
    fetch(url).then(
      async (response) => done({
        status: response.status,
        type: response.headers.get('content-type'),
        policy: response.headers.get('content-security-policy'),
        allowOrigin: response.headers.get('access-control-allow-origin'),
        start: (await response.text()).slice(0, 15),
      }),
      (error) => done({ failed: String(error) }));
"""


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_content_scheme", window_manager=False) as desktop:
        with WebDriverSession(desktop, binary) as page:
            page.driver.wait_for_line(r"^page: ready")
            fetch = lambda url: page.execute_async(FETCH, url)  # noqa: E731

            expect("a page", fetch("/index.html"),
                   {"status": 200, "type": "text/html", "policy": POLICY,
                    "allowOrigin": "quorl://localhost", "start": "<!doctype html>"})
            expect("a script", fetch("/main.js"),
                   {"status": 200, "type": "text/javascript", "policy": None,
                    "allowOrigin": "quorl://localhost", "start": "// Tells the na"})
            # Escapes reach the core undecoded; it decodes them.
            expect("an escaped path", fetch("/sty%6Ce.css")["start"], "/* The window i")
            expect("the bare origin", fetch("quorl://localhost")["start"], "<!doctype html>")
            other = fetch("quorl://elsewhere/index.html")
            if "failed" not in other:
                raise E2EFailure(f"a request for another host was answered: {other}")

            # The policy holds: an inline script the page adds does not run.
            ran = page.execute("""
                const script = document.createElement('script');
                script.textContent = 'window.inlineRan = true;';
                document.head.append(script);
                return window.inlineRan === true;""")
            expect("an inline script under the policy ran", ran, False)


if __name__ == "__main__":
    run_test(main)
