#!/usr/bin/python3
"""Outside addresses stay out of the main window however they are written.

A loopback page that redirects the main frame to an address whose host a
relaxed parser reads differently from a standard one (a sub-delimiter in the
host, an encoded one, a backslash before user information, user information
naming a local host, a trailing dot, another IPv4 number form, IPv6) is
refused: the application keeps running, the page stays, and
open-external-link carries the address exactly as the engine gave it. A
script's navigation to an outside address is refused once it answers (one that
asks for a password too, with no dialog shown), and one to an address that
never answers when it fails. The outside hosts are other
loopback addresses or names under ".invalid", which nothing here resolves:
the redirects to them are refused before any request."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, recording_opener  # noqa: E402
from loopback_site import LoopbackSite  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402
from webdriver import free_port  # noqa: E402

HOSTILE = [
    "http://localhost;x.invalid/",
    "http://localhost%3Bx.invalid/",
    "http://x.invalid\\@localhost/",
    "http://localhost@x.invalid/",
    "http://us%65r:pw@x.invalid/",
    "http://localhost./",
    "http://0x7f.0.0.2:5184/",
    "http://[::1]:5184/",
]

# Records the payload of every open-external-link that reaches a listener of
# this page's own (replacing the page's event sink, so that nothing is handed
# to the system's browser), and marks the document to show that it stays.
RECORD_LINKS = """
const done = arguments[0];
const ipc = window.__QUORL_IPC__;
window.__links = [];
window.__stayed = true;
ipc.invoke('plugin:event|listen', { event: 'open-external-link' }).then((id) => {
  ipc.setEventSink((message) => { if (message.id === id) window.__links.push(message.payload); });
  done(true);
}, (e) => done(String(e)));
"""


class Router:
    """The main page of a running Quorl, and the addresses it has sent out."""

    def __init__(self, quorl):
        self.quorl = quorl
        self.sent = []
        listening = quorl.page.execute_async(RECORD_LINKS)
        expect(listening is True, f"cannot listen for open-external-link: {listening}")

    def expect_refused(self, payload, what):
        self.sent.append(payload)
        links = self.quorl.page.wait_for(
            f"return window.__links.length >= {len(self.sent)} && window.__links",
            what=f"open-external-link for {what}")
        expect(links == self.sent, f"after {what} the page heard {links}, expected {self.sent}")
        expect(self.quorl.running(), f"the application ended after {what}")
        stayed = self.quorl.page.execute("return window.__stayed === true && location.href")
        expect(stayed == "quorl://localhost/index.html", f"after {what} the main page is {stayed!r}")

    def navigate(self, url):
        self.quorl.page.execute("window.location.href = arguments[0];", url)

    def engine_text(self, url):
        """The address as the engine hands a redirect over: written by its own
        parser, without user information (which it keeps apart)."""
        return self.quorl.page.execute(
            "const url = new URL(arguments[0]); url.username = ''; url.password = ''; return url.href;", url)


def main():
    with DesktopSession("shell_link_router") as desktop, \
            LoopbackSite("127.0.0.1") as local, LoopbackSite("127.0.0.2") as outside:
        opened = recording_opener(desktop)
        outside.page("/answer.html", "<p>an outside page</p>")
        with QuorlUnderDriver(desktop) as quorl:
            router = Router(quorl)
            for number, target in enumerate(HOSTILE):
                local.redirect(f"/redirect/{number}", target)
                router.navigate(f"{local.origin}/redirect/{number}")
                router.expect_refused(router.engine_text(target), f"a redirect to {target}")

            router.navigate(f"{outside.origin}/answer.html")
            router.expect_refused(f"{outside.origin}/answer.html", "a script's navigation")
            # An outside site that asks for a password puts no dialog over
            # the application: the challenge is declined, so the answer
            # arrives and is refused like any other.
            outside.challenge("/private.html")
            router.navigate(f"{outside.origin}/private.html")
            router.expect_refused(f"{outside.origin}/private.html", "a navigation to a site that asks for a password")
            unanswered = f"http://127.0.0.2:{free_port('127.0.0.2')}/nothing"
            router.navigate(unanswered)
            router.expect_refused(unanswered, "a navigation to a closed port")
        expect(not opened.exists(), "an address was handed to the system")


if __name__ == "__main__":
    run_test(main)
