#!/usr/bin/python3
"""Nearby mode between two real windows on a simulated LAN: a line typed in
one window's composer until it is drawn in the other window's stream.

Two instances of the application run as in the end-to-end nearby chat test
(desktop/tests/support/web/nearby_chat.py, whose helpers this uses): "ana" in
the LAN's first host, "bo" in the second, each with its own X server. Both
join #lunch, start nearby mode from their pages and open #lunch. Then ana
sends MESSAGES lines one after the other, each once the previous one is drawn
on both sides. The pages stamp the times themselves (the wall clock, which
every namespace shares): ana just before it submits the composer; each page
when the line's row enters its stream and when the frame after that has been
rendered. Prints, for bo's stream and for ana's own, the medians and the 90th
percentiles from Enter to each of the two; fails only when a line does not
arrive.

    mesh_lan_windows_bench.py            sets up the LAN and runs the rest
                                         inside its first host
    mesh_lan_windows_bench.py --inside NETNS ADDRESS
"""

import os
import statistics
import subprocess
import sys
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("QUORL_SOURCE_DIR", Path(__file__).resolve().parents[3]))
sys.path.insert(0, str(SOURCE_DIR / "desktop" / "tests" / "support" / "mesh_node"))
sys.path.insert(0, str(SOURCE_DIR / "desktop" / "tests" / "support" / "web"))
from nearby_chat import NICKS_NEARBY, OPEN, START, RemoteQuorl  # noqa: E402
from shell_app import QuorlUnderDriver, wait_until  # noqa: E402
from desktop_session import DesktopSession, E2EFailure  # noqa: E402

MESSAGES = 60
CHANNEL = "lunch"

# The composer submitted as the user's Enter key does; answers when.
TYPE = """
const $ = (id) => document.getElementById(id);
$('composer-input').value = arguments[0];
const typed = performance.timeOrigin + performance.now();
$('composer').requestSubmit();
return typed;
"""
# Records, per line "bench N", when its row entered the stream ("row") and
# when the first frame after that had been rendered ("drawn": a task posted
# from that frame's animation callback runs once the frame is done).
WATCH = """
const stream = document.getElementById('stream');
const seen = window.__benchDrawn = {};
const now = () => performance.timeOrigin + performance.now();
new MutationObserver(() => {
  const at = now();
  for (const body of stream.querySelectorAll('.row--msg .row__body')) {
    const match = /^bench (\\d+)$/.exec(body.textContent);
    if (!match || seen[match[1]]) continue;
    const times = seen[match[1]] = { row: at };
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { times.drawn = now(); };
      channel.port2.postMessage(null);
    });
  }
}).observe(stream, { childList: true, subtree: true });
return true;
"""
DRAWN = "return (window.__benchDrawn[arguments[0]] || {}).drawn ? window.__benchDrawn[arguments[0]] : null;"


def percentile(values, share):
    ordered = sorted(values)
    return ordered[round(share * (len(ordered) - 1))]


def figures(name, milliseconds):
    return (f"{name}: median {statistics.median(milliseconds):.1f} ms, "
            f"p90 {percentile(milliseconds, 0.9):.1f} ms")


def measure(netns, address):
    with DesktopSession("bench_nearby_windows") as desktop:
        with QuorlUnderDriver(desktop) as ana, RemoteQuorl(desktop, netns, address) as bo:
            pages = {"ana": ana.page, "bo": bo}
            ana.page.execute(START, "ana", [CHANNEL])
            bo.execute(START, "bo", [CHANNEL])
            for name, page in pages.items():
                page.wait_for("return document.getElementById('status').dataset.state === 'on'",
                              what=f"{name}'s nearby mode to start")
            wait_until(lambda: "bo" in ana.page.execute(NICKS_NEARBY), what="bo in ana's peer list")
            wait_until(lambda: "ana" in bo.execute(NICKS_NEARBY), what="ana in bo's peer list")
            for page in pages.values():
                page.execute(OPEN, CHANNEL)
                page.execute(WATCH)

            times = {(side, stage): [] for side in pages for stage in ("row", "drawn")}
            for k in range(MESSAGES):
                typed = ana.page.execute(TYPE, f"bench {k}")
                for name, page in pages.items():
                    # Polled gently: each poll is a call into that page.
                    at = wait_until(lambda: page.execute(DRAWN, str(k)), 30, f"line {k} drawn by {name}",
                                    interval=0.05)
                    for stage in ("row", "drawn"):
                        times[name, stage].append(at[stage] - typed)
    print(f"nearby line between two windows, {MESSAGES} lines typed in ana's composer; from Enter until")
    print("  " + figures("drawn in bo's stream", times["bo", "drawn"]))
    print("  " + figures("  its row entered bo's stream", times["bo", "row"]))
    print("  " + figures("drawn in ana's own stream (mesh_send answered)", times["ana", "drawn"]))
    print("  " + figures("  its row entered ana's stream", times["ana", "row"]))


def main():
    if sys.argv[1:2] == ["--inside"]:
        measure(*sys.argv[2:4])
        return 0
    from mesh_lan import Lan  # noqa: E402  (only outside: it makes the namespaces)
    with Lan(2) as lan:
        inner = subprocess.run(["ip", "netns", "exec", lan.host(1), sys.executable, __file__,
                                "--inside", lan.host(2), lan.address(2)])
    return inner.returncode


if __name__ == "__main__":
    try:
        sys.exit(main())
    except E2EFailure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
