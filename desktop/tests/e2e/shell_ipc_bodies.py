#!/usr/bin/python3
"""Bodies backed by blob data (a Blob, an empty Blob, FormData holding a file)
POSTed to the page channel's command address without the page's token, from
the application's own page and from a loopback page in the main window, are
refused with the refusal's text, and the application keeps running. A frame
of another origin inside the loopback page then sends 2,000 such requests
with a guessed token. Nothing of it runs (the bodies carry js_log commands),
the own page's calls still work, and once the application has ended its log
says the refusals once and then counts them: the first in its own line, the
rest in at most one line a minute plus the one written when the window goes,
whose counts add up to every refusal but the first."""

import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from shell_app import QuorlUnderDriver, expect, log_file, x11  # noqa: E402
from loopback_site import LoopbackSite  # noqa: E402
from desktop_session import DesktopSession, run_test  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

MARKER = "refused body line"
REFUSED = "message refused: it was not sent by the page's own script"
FLOOD = 2000
FIRST_LINE = "refused a page message to window `main` that did not come from its page's own script"
MORE_LINE = re.compile(r"refused (\d+) more page messages to window `main` that did not come from its page's "
                       r"own script$", re.MULTILINE)

# POSTs each kind of body, carrying a js_log command, to the command address;
# answers [kind, status, text] for each.
POST_BODIES = """
const [message, done] = arguments;
const withFile = new FormData();
withFile.append('message', new File([message], 'message.json'));
const bodies = [['Blob', new Blob([message])], ['empty Blob', new Blob([])], ['FormData file', withFile]];
Promise.all(bodies.map(([kind, body]) =>
  fetch('quorl://localhost/__ipc', { method: 'POST', body }).then(
    async (response) => [kind, response.status, await response.text()],
    (error) => [kind, 'failed', String(error)]))).then(done);
"""

# In a frame of another origin: sends ?count= commands with a guessed token,
# a hundred at a time, and posts to its parent how many requests failed (it
# may not read the answers).
FLOOD_FRAME = """<!doctype html><script>
const count = Number(new URLSearchParams(location.search).get('count'));
const message = JSON.stringify({ cmd: 'js_log', args: { level: 'warn', message: '%s' } });
const send = () => fetch('quorl://localhost/__ipc', {
  method: 'POST', headers: { 'X-IPC-Token': 'guessed', 'X-IPC-Document': '0123abcd', 'X-IPC-Call': '0' },
  body: new Blob([message]) }).then((response) => response.status, () => 'failed');
(async () => {
  const seen = {};
  for (let sent = 0; sent < count; sent += 100) {
    const batch = await Promise.all(Array.from({ length: Math.min(100, count - sent) }, send));
    for (const outcome of batch) seen[outcome] = (seen[outcome] || 0) + 1;
  }
  parent.postMessage(seen, '*');
})();
</script>""" % MARKER

FLOOD_HOST = """<!doctype html><title>flood</title><script>
window.flood = null;
addEventListener('message', (event) => { window.flood = event.data; });
</script>"""

ADD_FRAME = """
const frame = document.createElement('iframe');
frame.src = arguments[0];
document.body.append(frame);
"""


def alive(pid):
    stat = Path(f"/proc/{pid}/stat")
    return stat.exists() and stat.read_text().rsplit(")", 1)[1].split()[0] not in ("Z", "X")


def post_bodies(quorl, pid, where):
    message = '{"cmd":"js_log","args":{"level":"warn","message":"%s"}}' % MARKER
    try:
        answers = quorl.page.execute_async(POST_BODIES, message)
    except WebDriverError:
        expect(alive(pid), f"the application ended while {where} sent its bodies")
        raise
    for kind, status, text in answers:
        expect((status, text) == (500, REFUSED), f"a {kind} from {where} saw {status} {text!r}")


def navigate(quorl, url, origin):
    quorl.page.execute("window.location.href = arguments[0];", url)
    quorl.page.wait_for(
        f"return window.location.origin === {origin!r} && document.readyState === 'complete'"
        " && !!window.__QUORL_IPC__", what=f"the page at {url}")


def check_log(log, refusals, elapsed):
    expect(MARKER not in log, "a refused request's js_log was written")
    expect("[JS] own page line" in log, "the own page's line after the refusals is missing from the log")
    expect(log.count(FIRST_LINE) == 1, f"the first refusal was said {log.count(FIRST_LINE)} times")
    counts = [int(count) for count in MORE_LINE.findall(log)]
    # One line a minute at most while the window lives, and one as it goes.
    expect(len(counts) <= int(elapsed // 60) + 1, f"{len(counts)} count lines in {elapsed:.0f} s: {counts}")
    expect(sum(counts) == refusals - 1, f"the counts {counts} do not add up to {refusals - 1}")
    print(f"log: 1 refusal line, then counts {counts} for {refusals} refusals in {elapsed:.0f} s")


def main():
    with DesktopSession("shell_ipc_bodies") as desktop, LoopbackSite("127.0.0.1") as local, \
            LoopbackSite("127.0.0.2") as outside:
        local.page("/flood.html", FLOOD_HOST)
        outside.page("/frame.html", FLOOD_FRAME)
        with QuorlUnderDriver(desktop) as quorl:
            pid = quorl.pid()
            started = time.monotonic()
            post_bodies(quorl, pid, "the own page")
            navigate(quorl, f"{local.origin}/flood.html", local.origin)
            post_bodies(quorl, pid, "a loopback page")

            quorl.page.execute(ADD_FRAME, f"{outside.origin}/frame.html?count={FLOOD}")
            seen = quorl.page.wait_for("return window.flood", what="the frame's requests")
            expect(seen == {"failed": FLOOD}, f"the frame's requests saw {seen}")
            expect(alive(pid), "the application ended after the frame's requests")

            navigate(quorl, "quorl://localhost/index.html", "quorl://localhost")
            answer = quorl.page.invoke("js_log", {"level": "warn", "message": "own page line"})
            expect(answer == {"ok": None}, f"js_log from the own page answered {answer}")
            x11.close(desktop, quorl.main_window())
            expect(quorl.wait_exit() == 0, "closing the main window did not exit with 0")
            elapsed = time.monotonic() - started
        check_log(log_file(desktop).read_text(), 3 + 3 + FLOOD, elapsed)


if __name__ == "__main__":
    run_test(main)
