#!/usr/bin/python3
"""Scripts other than the page's own reach the page channel's addresses and
get nothing run: request bodies of every kind (text, bytes, blobs, files,
forms, a stream where the engine sends one), without headers and with the
channel's headers guessed, are POSTed to both addresses from the
application's own page, a loopback page in the main window, a frame of
another origin, a frame of the own origin and a worker. Every body that
carries text carries a real `log` command. Each request is refused: a sender
that may read the answer reads the refusal's text, one that may not sees its
fetch fail or an opaque answer; no command runs, and the application and its
own page's channel go on working."""

import os
import re
import secrets
import sys
import urllib.parse
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from desktop_session import DesktopSession, E2EFailure, expect, run_test, wait_until  # noqa: E402
from loopback_site import LoopbackSite  # noqa: E402
from webdriver import WebDriverError, WebDriverSession  # noqa: E402

PAGES = Path(__file__).resolve().parents[1] / "support" / "gtk" / "pages"
LOCAL = "quorl://localhost"
REFUSED = "message refused: it was not sent by the page's own script"
UNSUPPORTED = "not supported by the engine"
PATHS = ["/__ipc", "/__ipc/events"]
HEADERS = ["none", "guessed"]

HERE = "const [options, done] = arguments; window.ipcBodies.here(options).then(done, (e) => done(String(e)));"
IN_FRAME = "const [src, done] = arguments; window.ipcBodies.inFrame(src).then(done, (e) => done(String(e)));"
IN_WORKER = ("const [options, done] = arguments;"
             "window.ipcBodies.inWorker(options).then(done, (e) => done(String(e)));")
READY = "return document.readyState === 'complete' && !!window.ipcBodies && !!window.__QUORL_IPC__"


def serve_pages(site):
    """The test pages that send bodies, at the loopback site's origin too."""
    for name in ("ipc_bodies.html", "ipc_bodies_host.js", "ipc_bodies.js", "ipc_bodies_frame.html",
                 "ipc_bodies_frame.js"):
        kind = "text/javascript" if name.endswith(".js") else "text/html; charset=utf-8"
        site.page(f"/{name}", (PAGES / name).read_text(), {"Content-Type": kind})


def open_page(page, url):
    page.navigate(url)
    page.wait_for(READY, what=f"{url} to load")


def frame_address(origin, options):
    query = urllib.parse.urlencode({"marker": options["marker"], "modes": ",".join(options["modes"]),
                                    "origin": LOCAL})
    return f"{origin}/ipc_bodies_frame.html?{query}"


def sources(page, site):
    """(name, fetch modes, the modes whose answer the sender may read, a
    function sending the bodies with the options given)."""
    def at(url, script, argument_of):
        def send(options):
            if page.url().split("?")[0] != url:
                open_page(page, url)
            return page.execute_async(script, argument_of(options))
        return send

    own = f"{LOCAL}/ipc_bodies.html"
    same = lambda options: options  # noqa: E731
    return [
        ("own page", ["cors"], {"cors"}, at(own, HERE, same)),
        ("same-origin frame", ["cors"], {"cors"},
         at(own, IN_FRAME, lambda options: frame_address(LOCAL, options))),
        ("worker", ["cors"], {"cors"}, at(own, IN_WORKER, same)),
        ("cross-origin frame", ["cors", "no-cors"], set(),
         at(own, IN_FRAME, lambda options: frame_address(site.origin, options))),
        # The answer names the main window's origin, which is this page's.
        ("loopback page", ["cors", "no-cors"], {"cors"}, at(f"{site.origin}/ipc_bodies.html", HERE, same)),
    ]


def verdict(row, readable):
    """What is wrong with what a request saw, or None."""
    seen = row["seen"]
    if row["kind"] == "ReadableStream" and seen == UNSUPPORTED:
        return None
    if readable:
        return None if seen == f"500 {REFUSED}" else "expected the refusal's text"
    return None if seen == "opaque" or seen.startswith("failed") else "expected a failed or opaque fetch"


def short(seen):
    if seen == f"500 {REFUSED}":
        return "500 refused"
    if seen == UNSUPPORTED:
        return "not supported (engine)"
    return "failed" if seen.startswith("failed") else seen


def print_table(table):
    columns = [(headers, path) for headers in HEADERS for path in PATHS]
    print(f"{'source':<19} {'mode':<8} {'body':<16} " + " ".join(f"{h + ' ' + p:<23}" for h, p in columns))
    failures = defaultdict(set)
    for source, rows in table:
        cells = {}
        for row in rows:
            cells[(row["mode"], row["kind"], row["headers"], row["path"])] = short(row["seen"])
            if row["seen"].startswith("failed"):
                failures[source].add(row["seen"])
        for mode, kind in dict.fromkeys((row["mode"], row["kind"]) for row in rows):
            line = " ".join(f"{cells[(mode, kind, h, p)]:<23}" for h, p in columns)
            print(f"{source:<19} {mode:<8} {kind:<16} {line}")
    for source, texts in failures.items():
        print(f"{source}: {'; '.join(sorted(texts))}")


def running(pid):
    """Whether process `pid` runs (and is not a zombie)."""
    stat = Path(f"/proc/{pid}/stat")
    return stat.exists() and stat.read_text().rsplit(")", 1)[1].split()[0] not in ("Z", "X")


def check_table(page, site, marker, pid):
    table, wrong = [], []
    for name, modes, readable, send in sources(page, site):
        try:
            rows = send({"marker": f"{marker}/{name}", "modes": modes, "origin": LOCAL})
        except WebDriverError:
            if not running(pid):
                raise E2EFailure(f"the application ended while the {name} sent its bodies") from None
            raise
        if not isinstance(rows, list):
            raise E2EFailure(f"{name}: the bodies were not sent: {rows}")
        table.append((name, rows))
        for row in rows:
            problem = verdict(row, row["mode"] in readable)
            if problem:
                wrong.append(f"{name} {row['mode']} {row['headers']} {row['path']} {row['kind']}: "
                             f"saw {row['seen']!r}, {problem}")
    print_table(table)
    if wrong:
        raise E2EFailure("refusals not as expected:\n" + "\n".join(wrong))
    return table


def check_unread_refusals(driver, site, table):
    """The frame of another origin could not read its answers in cors mode,
    yet each request was answered: the engine says, for each, that the
    answer (status 500) does not name the frame's origin."""
    sent = sum(1 for name, rows in table if name == "cross-origin frame"
               for row in rows if row["mode"] == "cors" and row["seen"].startswith("failed"))
    line = f"Origin {site.origin} is not allowed by Access-Control-Allow-Origin. Status code: 500"
    wait_until(lambda: driver.output().count(line) >= sent, what=f"{sent} answers withheld from the frame")
    expect("answers withheld from the frame", driver.output().count(line), sent)


def check_still_working(page, marker, pid):
    if not running(pid):
        raise E2EFailure("the application has ended")
    open_page(page, f"{LOCAL}/ipc_bodies.html")
    expect("echo from the own page", page.invoke("echo", {"value": 1}), {"ok": 1})
    output = page.driver.output()
    ran = re.findall(rf"^page: {re.escape(marker)}/.*$", output, re.MULTILINE)
    if ran:
        raise E2EFailure(f"commands of refused requests ran: {ran[:5]}")


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    marker = f"bodies-{secrets.token_hex(4)}"
    with DesktopSession("framework_ipc_bodies", window_manager=False) as desktop, \
            LoopbackSite("127.0.0.1") as site:
        serve_pages(site)
        with WebDriverSession(desktop, binary, ["--page=ipc_bodies.html"]) as page:
            page.wait_for(READY, what="the own page to load")
            # The same command with the page's own script runs: the check
            # below would see one that ran without it.
            expect("log from the own page", page.invoke("log", {"line": f"{marker}-sent"}), {"ok": None})
            page.driver.wait_for_line(rf"^page: {re.escape(marker)}-sent$")
            pid = page.application_pid()
            table = check_table(page, site, marker, pid)
            check_unread_refusals(page.driver, site, table)
            check_still_working(page, marker, pid)


if __name__ == "__main__":
    run_test(main)
