#!/usr/bin/python3
"""Frames inside a page follow the page's content security policy, not the
link router. The main window shows a loopback page whose policy allows frames
of one loopback origin (127.0.0.2) and not of another (127.0.0.3); both are
outside hosts to the router. The allowed frame loads, through a redirect; the
refused one, and an allowed one that redirects to the refused origin, are
blocked by the policy and never reach that origin; none sends
open-external-link. A link in the same page to an outside address still does,
which shows that the page would have heard it."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, recording_opener  # noqa: E402
from loopback_site import LoopbackSite  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402

# Listens, from the application's own page, for open-external-link: the
# listener stays with the window when it shows another page.
LISTEN = """
const done = arguments[0];
window.__QUORL_IPC__.invoke('plugin:event|listen', { event: 'open-external-link' })
  .then(done, (e) => done(String(e)));
"""

# Runs first in the loopback page: records what reaches that listener (its id
# is in the page's query), the frames' messages and policy violations.
RECORD = """
const listener = Number(new URLSearchParams(location.search).get('listener'));
window.events = [];
window.__QUORL_IPC__.setEventSink((message) => {
  if (message.id === listener) window.events.push([message.event, message.payload]);
});
window.frameMessages = [];
addEventListener('message', (event) => window.frameMessages.push([event.origin, event.data]));
window.violations = [];
document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.blockedURI));
"""

FRAME = "<!doctype html><p>frame</p><script>parent.postMessage('loaded', '*');</script>"


def host_page(allowed, refused):
    return ("<!doctype html><title>frames</title><script src=\"/record.js\"></script>"
            f"<a id=\"outside\" href=\"{refused.origin}/clicked.html\">outside</a>"
            f"<iframe id=\"allowed\" src=\"{allowed.origin}/hop\"></iframe>"
            f"<iframe id=\"refused\" src=\"{refused.origin}/frame.html\"></iframe>"
            f"<iframe id=\"escape\" src=\"{allowed.origin}/escape\"></iframe>")


def main():
    with DesktopSession("shell_frames") as desktop, LoopbackSite("127.0.0.1") as local, \
            LoopbackSite("127.0.0.2") as allowed, LoopbackSite("127.0.0.3") as refused:
        opened = recording_opener(desktop)
        local.page("/record.js", RECORD, {"Content-Type": "text/javascript"})
        local.page("/frames.html", host_page(allowed, refused),
                   {"Content-Security-Policy": f"frame-src {allowed.origin}"})
        allowed.redirect("/hop", "/frame.html")
        allowed.page("/frame.html", FRAME)
        allowed.redirect("/escape", f"{refused.origin}/frame.html")
        refused.page("/frame.html", FRAME)
        with QuorlUnderDriver(desktop) as quorl:
            listener = quorl.page.execute_async(LISTEN)
            expect(isinstance(listener, int), f"cannot listen for open-external-link: {listener}")
            address = f"{local.origin}/frames.html?listener={listener}"
            quorl.page.navigate(address)

            messages = quorl.page.wait_for("return window.frameMessages.length > 0 && window.frameMessages",
                                           what="the allowed frame's message")
            expect(messages == [[allowed.origin, "loaded"]], f"the frames said {messages}")
            violations = quorl.page.wait_for("return window.violations.length >= 2 && window.violations",
                                             what="the policy's refusals of the other origin")
            expect(len(violations) == 2 and all(refused.origin in uri for uri in violations),
                   f"the policy refused {violations}")
            time.sleep(1)  # anything sent for the frames has arrived by now
            expect(quorl.page.execute("return window.events") == [],
                   f"the frames sent {quorl.page.execute('return window.events')}")
            expect(sorted(allowed.requests) == ["/escape", "/frame.html", "/hop"],
                   f"the allowed origin saw {allowed.requests}")
            expect(refused.requests == [], f"the refused origin saw {refused.requests}")

            quorl.page.click("#outside")
            events = quorl.page.wait_for("return window.events.length > 0 && window.events",
                                         what="open-external-link for the page's link")
            expect(events == [["open-external-link", f"{refused.origin}/clicked.html"]],
                   f"the page's link sent {events}")
            expect(quorl.page.execute("return location.href") == address, "the page's link replaced the page")
            expect("/clicked.html" not in refused.requests, "the link's request went out")
            expect(quorl.running(), "the application ended")
        expect(not opened.exists(), "an address was handed to the system")


if __name__ == "__main__":
    run_test(main)
