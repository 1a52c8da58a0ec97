#!/usr/bin/python3
"""What the gtk page channel delivers, and in what order, in the real window:
commands still in flight when the window refuses a navigation (a script's, a
link's, a form's, a redirect, a new window a user asked for) are each run once
and answered once with their own value, the events emitted meanwhile each
heard once and in order, and the page stays; a page busy while its events
come hears them all, in order; commands sent
without waiting run in the order sent, long ones (read off the main thread)
among short ones; an answer reaches the page before the
events emitted after it, so a listener that the answer registers hears every
one of them."""

import json
import os
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "shell"))
from desktop_session import DesktopSession, E2EFailure, expect, run_test  # noqa: E402
from loopback_site import LoopbackSite  # noqa: E402
from webdriver import WebDriverSession  # noqa: E402

# Listens for `event`, then keeps `inFlight` tally calls on their way until
# told to stop, each with an emit_back of `event` before it: every call
# carries its own value and is recorded in the order sent, and every event the
# page hears is recorded.
START_PUMP = """
const [label, event, inFlight, done] = arguments;
const ipc = window.__QUORL_IPC__;
const pump = { sent: [], settled: [], emitted: [], heard: [], stop: false };
window.pump = pump;
ipc.setEventSink(({ id, payload }) => { if (id === pump.listener) pump.heard.push(payload); });
const sendOne = () => {
  if (pump.stop) return;
  const value = `${label}-${pump.sent.length}`;
  const index = pump.sent.length;
  pump.sent.push(value);
  ipc.invoke('emit_back', { event, payload: index }).then(
    () => pump.emitted.push(index),
    (error) => pump.settled.push([index, 'error', `emit_back: ${error}`]));
  ipc.invoke('tally', { value }).then(
    (answer) => { pump.settled.push([index, 'ok', answer]); sendOne(); },
    (error) => { pump.settled.push([index, 'error', String(error)]); sendOne(); });
};
ipc.invoke('plugin:event|listen', { event }).then((id) => {
  pump.listener = id;
  for (let i = 0; i < inFlight; i += 1) sendOne();
  done(true);
}, (error) => done(String(error)));
"""

# Stops sending and answers, once every call sent has settled and the events
# emitted have had a moment to arrive, what happened.
FINISH_PUMP = """
const done = arguments[0];
const pump = window.pump;
pump.stop = true;
const deadline = Date.now() + 10000;
const check = () => {
  const settled = pump.settled.length >= pump.sent.length && pump.emitted.length >= pump.sent.length;
  if (!settled || (pump.heard.length < pump.emitted.length && Date.now() < deadline)) return setTimeout(check, 20);
  done({ sent: pump.sent, settled: pump.settled, emitted: pump.emitted, heard: pump.heard, href: location.href });
};
check();
"""

# The page keeps busy for `busyMs` right after asking for `count` events to
# its window: it hears every one once, in order, once it goes on.
BUSY_PAGE = """
const [count, busyMs, done] = arguments;
const ipc = window.__QUORL_IPC__;
const heard = [];
ipc.invoke('plugin:event|listen', { event: 'busy:burst' }).then((listener) => {
  ipc.setEventSink(({ id, payload }) => {
    if (id !== listener) return;
    heard.push(payload);
    if (heard.length === count) done(heard);
  });
  return ipc.invoke('emit_burst', { event: 'busy:burst', count });
}).then(() => {
  const until = Date.now() + busyMs;
  while (Date.now() < until) { /* busy */ }
}, (error) => done(String(error)));
"""

# 4,000 tally calls sent at once: the runs they report, in the order sent.
ORDER = """
const [count, done] = arguments;
const ipc = window.__QUORL_IPC__;
const calls = [];
for (let i = 0; i < count; i += 1) calls.push(ipc.invoke('tally', { value: `order-${i}` }));
Promise.all(calls).then((answers) => done(answers.map((answer, i) => answer.value === `order-${i}` && answer.run)),
                        (error) => done(String(error)));
"""

# Tally calls whose messages have the sizes given (in bytes of the message
# the page script sends), each followed at once by a small one: every value
# comes back whole, and the runs follow the order sent, the long messages
# (read off the main thread) included.
LONG_COMMANDS = """
const [sizes, done] = arguments;
const ipc = window.__QUORL_IPC__;
const bare = JSON.stringify({ cmd: 'tally', args: { value: '' } }).length;
const calls = [];
sizes.forEach((size, i) => {
  const value = String.fromCharCode(97 + i).repeat(size - bare);
  calls.push(ipc.invoke('tally', { value }).then((answer) => [answer.value === value, answer.run]));
  calls.push(ipc.invoke('tally', { value: `after-${size}` }).then((answer) => [true, answer.run]));
});
Promise.all(calls).then(done, (error) => done(String(error)));
"""

# A value of characters of two UTF-16 units and of two UTF-8 bytes, long
# enough for its batch to go in parts that fall between such units: it
# comes back whole.
WIDE_TEXT = """
const done = arguments[0];
const value = '\\u{1F600}'.repeat(700001) + '\\u00e9'.repeat(500001);
window.__QUORL_IPC__.invoke('tally', { value }).then(
  (answer) => done(answer.value === value || `came back with ${answer.value.length} of ${value.length}`),
  (error) => done(String(error)));
"""

# Rounds of a listen followed at once by emits of its event, none waited for,
# with a listener map as the web client keeps one (the id is recorded a few
# promise steps after the answer arrives).
LISTEN_THEN_EMIT = """
const [rounds, perRound, done] = arguments;
const ipc = window.__QUORL_IPC__;
const handlers = new Map();
ipc.setEventSink(({ id, payload }) => {
  const handler = handlers.get(id);
  if (handler) handler(payload);
});
const invoke = async (cmd, args) => await ipc.invoke(cmd, args);
const listen = async (event, handler) => {
  const id = await invoke('plugin:event|listen', { event });
  handlers.set(id, handler);
};
let heard = 0;
const work = [];
for (let round = 0; round < rounds; round += 1) {
  const event = `round:${round}`;
  work.push(listen(event, () => { heard += 1; }));
  for (let i = 0; i < perRound; i += 1) work.push(invoke('plugin:event|emit', { event, payload: i }));
}
Promise.all(work).then(() => done(heard), (error) => done(String(error)));
"""


def navigations(page, outside, local):
    """(name, what starts it, the address refused) for each kind of navigation."""
    def by_script(code):
        return lambda: page.execute(code)

    def by_user(element):
        def start():
            page.execute(element)
            page.click("#go")
        return start

    return [
        ("script", by_script(f"location.href = {outside + '/away'!r};"), outside + "/away"),
        ("link", by_script(f"""const a = document.createElement('a'); a.href = {outside + '/link'!r};
                               document.body.append(a); a.click();"""), outside + "/link"),
        ("form", by_script(f"""const f = document.createElement('form'); f.method = 'post';
                               f.action = {outside + '/form'!r}; document.body.append(f); f.submit();"""),
         outside + "/form"),
        ("redirect", by_script(f"location.href = {local + '/hop'!r};"), outside + "/landing"),
        ("new window", by_user(f"""const a = document.createElement('a'); a.id = 'go'; a.target = '_blank';
                                   a.href = {outside + '/popup'!r}; a.textContent = 'go'; document.body.append(a);"""),
         outside + "/popup"),
    ]


def check_refused_navigations(page, driver):
    with LoopbackSite("127.0.0.1") as local, LoopbackSite("127.0.0.2") as outside:
        outside.page("/away", "<p>away</p>")
        local.redirect("/hop", outside.origin + "/landing")
        start = page.url()
        last_run = -1
        for round_number, (name, navigate, refused) in enumerate(navigations(page, outside.origin, local.origin)):
            lines_before = driver.output().count(f"refused: {refused}")
            expect(f"{name}: listening", page.execute_async(START_PUMP, name, f"pump:{round_number}", 50), True)
            navigate()
            driver.wait_for_line(f"^refused: {re.escape(refused)}$")
            if driver.output().count(f"refused: {refused}") <= lines_before:
                raise E2EFailure(f"{name}: the navigation was not refused")
            result = page.execute_async(FINISH_PUMP)
            expect(f"{name}: the page after the refused navigation", result["href"], start)
            sent, settled = result["sent"], sorted(result["settled"])
            expect(f"{name}: calls settled once each", [index for index, *_ in settled], list(range(len(sent))))
            failed = [(sent[index], outcome) for index, kind, outcome in settled if kind != "ok"]
            if failed:
                raise E2EFailure(f"{name}: {len(failed)} of {len(sent)} calls failed, e.g. {failed[:3]}")
            for index, _, answer in settled:
                expect(f"{name}: the answer to {sent[index]}", answer["value"], sent[index])
                if answer["run"] <= last_run:
                    raise E2EFailure(f"{name}: {sent[index]} ran out of the order sent")
                last_run = answer["run"]
            expect(f"{name}: events heard, once each and in order", result["heard"], result["emitted"])
            output = driver.output()
            ran_twice = [value for value in sent if output.count(f"tally: {json.dumps(value)}\n") != 1]
            if ran_twice:
                raise E2EFailure(f"{name}: not run exactly once: {ran_twice[:5]}")
            print(f"{name}: {len(sent)} calls and their events across the refused navigation, each once")


def check_busy_page(page):
    count = 1000
    heard = page.execute_async(BUSY_PAGE, count, 2000)
    expect("events heard by a page busy while they came", heard, list(range(count)))


def check_order(page):
    runs = page.execute_async(ORDER, 4000)
    if not isinstance(runs, list) or any(run is False for run in runs):
        raise E2EFailure(f"a call failed or answered another's value: {runs if not isinstance(runs, list) else ''}")
    inversions = sum(1 for a, b in zip(runs, runs[1:]) if b != a + 1)
    expect("calls run out of the order sent", inversions, 0)


def check_long_commands(page):
    inline = 64 * 1024
    sizes = [40, inline - 1, inline, inline + 1, 3 * 1024 * 1024]
    results = page.execute_async(LONG_COMMANDS, sizes)
    if not isinstance(results, list):
        raise E2EFailure(f"a long command failed: {results}")
    expect("values that came back whole", [whole for whole, _ in results], [True] * len(results))
    runs = [run for _, run in results]
    expect("runs in the order sent", runs, list(range(runs[0], runs[0] + len(runs))))


def check_wide_text(page):
    expect("a long value of wide characters", page.execute_async(WIDE_TEXT), True)


def check_listen_then_emit(page):
    rounds, per_round = 100, 20
    heard = page.execute_async(LISTEN_THEN_EMIT, rounds, per_round)
    expect("events heard by listeners registered just before", heard, rounds * per_round)


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("framework_ipc_delivery") as desktop:
        with WebDriverSession(desktop, binary) as page:
            page.driver.wait_for_line(r"^page: ready window=main")
            check_order(page)
            check_long_commands(page)
            check_wide_text(page)
            check_listen_then_emit(page)
            check_busy_page(page)
            check_refused_navigations(page, page.driver)


if __name__ == "__main__":
    run_test(main)
