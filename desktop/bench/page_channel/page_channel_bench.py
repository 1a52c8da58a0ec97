#!/usr/bin/python3
"""The gtk page channel in the real window: what a command costs against a
plain request of the same origin; what a 200 MiB command costs the UI
process and another window's calls; that the same body without the view's
token costs no more than the engine's own handing over of it; and what a
page that stops asking for its events holds.

The framework's test application (gtk_test_app) runs page/ under
WebKitWebDriver in a private desktop (X server, D-Bus, HOME); its main
window opens a second window. Driven through WebDriver rather than by pages
that run everything themselves and print through `log`: the memory figures
are read between the page's steps (the resident size just before a step,
the peak reset just before it and read just after it), which needs the
script to say when each step starts, with no time allowance on either side.
The pages do the timing (page/main.js, page/other.js); the script reads
/proc. The pages' clock ticks in whole milliseconds, longer than a round
trip, so round trips are timed in blocks of calls awaited one at a time:
their median and 90th percentile are those of the blocks' milliseconds per
call.

1. Round trip: `echo` {value: 1} against a fetch() of a small file of the
   same origin (quorl://localhost/small.txt, never from the cache), in
   interleaved blocks, after a warm-up.
2. Large requests, while the second window sends `echo` every PING_INTERVAL
   ms and records each answer's latency, LARGE_RUNS runs of each in turn:
   - a command of LARGE_BYTES: `echo` {value: 1, pad: <LARGE_BYTES chars>};
   - the same string as the body of a plain POST to the commands address,
     without the view's token: refused before its body is read;
   - the same POST to the small file (the baseline): the engine hands it
     over the same way, and nothing reads its body.
   For each: the latencies of the pings on their way while it was (sent
   before its answer, answered after it was sent) against those of the pings
   just before it; its time to its answer; the resident size of the UI
   process (gtk_test_app itself) before and its peak during, and the peak of
   the main window's web process; and, to see where the time goes, the
   processor time of each process (the UI process's main thread apart), when
   each was busy (read from /proc every SAMPLE_INTERVAL), and for the
   command the pings and the growth once the UI main thread's last busy
   stretch (the engine's handing over, which the POST to the file shows too)
   was over.
3. A page that stops asking: the second window emits an event that the main
   window listens to BURST_COUNT times with a payload of BURST_BYTES, once
   while the main window asks as usual (the baseline), then while it keeps
   busy for BUSY_MS. The UI process's resident size before, its peak, what
   it holds while the page is still busy and the burst is over, and after;
   which events the page receives.

Prints the figures as a table with the load average; fails only on a wrong
result: an answer lost, wrong or failed, a request without the token taken,
the application ending, an event lost while the page asks, or a stalled
page receiving none of its events or more than the channel may keep."""

import os
import statistics
import sys
import threading
import time
from collections import Counter
from dataclasses import dataclass
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH_DIR.parents[2] / "scripts" / "e2e"))
sys.path.insert(0, str(BENCH_DIR.parent / "startup"))
from desktop_session import DesktopSession, E2EFailure, run_test, wait_until  # noqa: E402
from process_memory import by_mapping, process_tree, reset_peak, status_kib  # noqa: E402
from webdriver import WebDriverSession  # noqa: E402

PAGE = BENCH_DIR / "page"
SMALL_FILE = "/small.txt"
MIB = 2**20
ROUND_TRIP_BLOCKS = 150  # of each kind, after ROUND_TRIP_WARMUP blocks of each
ROUND_TRIP_WARMUP = 10
CALLS_PER_BLOCK = 20
LARGE_BYTES = 200 * MIB
LARGE_RUNS = int(os.environ.get("QUORL_BENCH_RUNS", "3"))
PING_INTERVAL = 5  # ms
PINGS_ALONE = 1000  # ms of pings before a large request
PINGS_AFTER = 300  # ms of pings after its answer
LATENCY_TARGET = 50  # ms
BURST_COUNT = 20
BURST_BYTES = 4 * MIB
BUSY_MS = 10_000
HELD_SETTLE = 0.5  # seconds between the burst's end and reading what the UI process holds
MAX_KEPT_EVENT_BYTES = 16 * MIB  # framework::kMaxPageEventBytes
SAMPLE_INTERVAL = 0.01  # seconds between readings of /proc during a large request
BUSY_WINDOW = 50  # ms; see busy_stretches
BUSY_GAP = 100  # ms
BUSY_SHORTEST = 100  # ms
TICKS = os.sysconf("SC_CLK_TCK")
OTHER_WINDOW = {"x": 1240, "y": 0, "width": 640, "height": 480}
CPU_NAMES = ("UI main thread", "UI other threads", "web process (main window)", "web process (second window)",
             "network process")
UI_MAIN = 0

# Calls window.bench[name](...args) in the main window; answers what it
# answers, or {failed: why}.
CALL = """
const [name, args, done] = arguments;
window.bench[name](...args).then(done, (error) => done({ failed: String(error) }));
"""


class BenchDriver(WebDriverSession):
    def call(self, name, *args):
        answer = self.execute_async(CALL, name, list(args))
        if isinstance(answer, dict) and "failed" in answer:
            raise E2EFailure(f"{name}: {answer['failed']}")
        return answer


def percentile(values, share):
    ordered = sorted(values)
    return ordered[round(share * (len(ordered) - 1))]


def now_ms():
    """The wall clock, as the pages read it."""
    return time.time() * 1000


# -- processes ------------------------------------------------------------

def cpu_seconds(pid, tid=None):
    """User and system time of the process (of its thread `tid`)."""
    path = f"/proc/{pid}/task/{tid}/stat" if tid else f"/proc/{pid}/stat"
    fields = Path(path).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def started_at(pid):
    return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])


@dataclass
class Processes:
    """The UI process and the WebKit processes it started: the main window's
    web process (the first started), the second window's, the network
    process."""
    ui: int
    web: list
    network: list

    @classmethod
    def of(cls, ui):
        named = {"WebKitWebProces": [], "WebKitNetworkPr": []}
        for pid in process_tree(ui)[1:]:
            named.get(Path(f"/proc/{pid}/comm").read_text().strip(), []).append(pid)
        web = sorted(named["WebKitWebProces"], key=started_at)
        if len(web) != 2:
            raise E2EFailure(f"expected a web process for each of the two windows, found {len(web)}")
        return cls(ui, web, named["WebKitNetworkPr"])

    def cpu(self):
        """Processor seconds so far, in the order of CPU_NAMES."""
        ui_main, ui_all = cpu_seconds(self.ui, self.ui), cpu_seconds(self.ui)
        return (ui_main, ui_all - ui_main, cpu_seconds(self.web[0]), cpu_seconds(self.web[1]),
                sum(cpu_seconds(pid) for pid in self.network))

    def rss(self):
        return status_kib(self.ui, "VmRSS")

    def reset_peaks(self):
        reset_peak(self.ui)
        reset_peak(self.web[0])


class Sampler:
    """Reads the processes' processor times and the UI process's resident
    size every SAMPLE_INTERVAL while it runs: [(wall-clock ms, RSS KiB, cpu())]."""

    def __init__(self, processes):
        self.processes = processes
        self.samples = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        return False

    def _run(self):
        while True:
            self.samples.append((now_ms(), self.processes.rss(), self.processes.cpu()))
            if self._stop.is_set():
                return
            self._stop.wait(SAMPLE_INTERVAL)


def busy_stretches(samples, start, which):
    """When the processor time `which` (of Processes.cpu()) grew by at least
    half a core, in windows of BUSY_WINDOW ms; stretches that a pause of at
    most BUSY_GAP separates are one. [(from, to)] in ms after `start`."""
    used = {}
    for before, after in zip(samples, samples[1:]):
        window = int((after[0] - start) // BUSY_WINDOW)
        used[window] = used.get(window, 0) + after[2][which] - before[2][which]
    stretches = []
    for window in sorted(w for w, seconds in used.items() if seconds * 1000 >= BUSY_WINDOW / 2):
        if stretches and (window - stretches[-1][1] - 1) * BUSY_WINDOW <= BUSY_GAP:
            stretches[-1][1] = window
        else:
            stretches.append([window, window])
    return [(first * BUSY_WINDOW, (last + 1) * BUSY_WINDOW) for first, last in stretches
            if (last + 1 - first) * BUSY_WINDOW >= BUSY_SHORTEST]


# -- round trip -------------------------------------------------------------

def round_trips(page):
    """{"echo": (median, p90), "fetch": (median, p90)}, ms per call."""
    expected = (PAGE / SMALL_FILE.lstrip("/")).read_text()
    times = page.call("roundTrips", ROUND_TRIP_BLOCKS, CALLS_PER_BLOCK, ROUND_TRIP_WARMUP, expected)
    return {name: (statistics.median(values), percentile(values, 0.9)) for name, values in times.items()}


# -- large requests ---------------------------------------------------------

def check_answer(sent):
    if sent.get("answer") != 1:
        raise E2EFailure(f"the large echo answered {str(sent.get('answer'))[:200]!r}, not 1")


def check_refused(sent):
    if sent["status"] == 200:
        raise E2EFailure("a request to the commands address without the view's token was taken")


def check_file(sent):
    expected = (PAGE / SMALL_FILE.lstrip("/")).read_text()
    if sent["status"] != 200 or sent["text"] != expected:
        raise E2EFailure(f"the POST to {SMALL_FILE} answered {sent['status']}: {sent['text'][:200]!r}")


# The large requests: name, the main window's step and its arguments, the check of its answer.
LARGE_KINDS = (
    ("command", "sendLarge", [], check_answer),
    ("without token", "postLarge", ["/__ipc"], check_refused),
    ("file", "postLarge", [SMALL_FILE], check_file),
)


@dataclass
class Large:
    """One large request, and what the second window's pings saw meanwhile."""
    took: float  # ms from sending to its answer
    latencies: list  # ms, of the pings on their way while it was
    alone: list  # ms, of the pings before it
    calm: list  # ms, of the pings sent after the UI main thread's last busy stretch
    calm_rss: int  # KiB, the UI process's least resident size from then until the answer
    rss_before: int  # KiB, UI process
    peak: int  # KiB, UI process
    web_before: int  # KiB, the main window's web process
    web_peak: int
    cpu: tuple  # seconds meanwhile, in the order of CPU_NAMES
    busy: list  # for each of CPU_NAMES, busy_stretches()
    rss_quarter: float  # ms after sending until the UI process had grown by a quarter of the body
    stringify_ms: float  # JSON.stringify of the command in the page, alone


def checked_pings(pings, what):
    wrong = [(sent, outcome) for sent, _, outcome in pings if outcome is not True]
    if wrong:
        raise E2EFailure(f"{what}: {len(wrong)} of the second window's {len(pings)} echo calls went wrong, "
                         f"e.g. {wrong[:3]}")
    return pings


def large_request(page, processes, kind):
    name, step, args, check = kind
    prepared = page.call("prepareLarge", LARGE_BYTES, PING_INTERVAL, PINGS_ALONE)
    rss_before, web_before = processes.rss(), status_kib(processes.web[0], "VmRSS")
    processes.reset_peaks()
    with Sampler(processes) as sampler:
        sent = page.call(step, *args)
    peak, web_peak = status_kib(processes.ui, "VmHWM"), status_kib(processes.web[0], "VmHWM")
    check(sent)
    pings = checked_pings(page.call("collectPings", PINGS_AFTER), name)
    start, end = sent["start"], sent["end"]
    if not any(at < end and at + ms > start for at, ms, _ in pings):
        raise E2EFailure(f"{name}: the second window sent no echo while it was on its way")
    samples = sampler.samples
    busy = [busy_stretches(samples, start, which) for which in range(len(CPU_NAMES))]
    calm_from = start + busy[UI_MAIN][-1][1] if busy[UI_MAIN] else start
    grown = (at - start for at, rss, _ in samples if at >= start and rss - rss_before >= LARGE_BYTES / 1024 / 4)
    return Large(
        took=end - start,
        latencies=[ms for at, ms, _ in pings if at < end and at + ms > start],
        alone=[ms for at, ms, _ in pings if at + ms <= start],
        calm=[ms for at, ms, _ in pings if calm_from <= at < end],
        calm_rss=min((rss for at, rss, _ in samples if calm_from <= at <= end), default=peak),
        rss_before=rss_before, peak=peak, web_before=web_before, web_peak=web_peak,
        cpu=tuple(b - a for a, b in zip(samples[0][2], samples[-1][2])),
        busy=busy, rss_quarter=next(grown, None), stringify_ms=prepared["stringifyMs"])


def large_requests(page, processes):
    """{name: [Large]}: LARGE_RUNS runs of each kind, the order turning each run."""
    runs = {name: [] for name, *_ in LARGE_KINDS}
    for run in range(LARGE_RUNS):
        order = LARGE_KINDS[run % len(LARGE_KINDS):] + LARGE_KINDS[:run % len(LARGE_KINDS)]
        for kind in order:
            runs[kind[0]].append(large_request(page, processes, kind))
    return runs


# -- a page that stops asking -----------------------------------------------

@dataclass
class Burst:
    rss_before: int  # KiB, UI process
    peak: int
    held: int  # KiB, resident once the burst was over and the page still busy (stalled page only)
    held_growth: dict  # KiB by mapping (process_memory.mapping_name), from before to then
    rss_after: int  # once the page has what it receives
    received: list  # the indices of the events the page received, in order
    burst_ms: float  # how long the second window took to emit them
    burst_in_stall: bool  # the burst was over before the page went on


def burst(page, processes, busy_ms):
    """The second window's burst of events to the main window, which keeps
    busy for `busy_ms` meanwhile."""
    rss_before, mappings_before = processes.rss(), by_mapping(processes.ui, "Rss")
    processes.reset_peaks()
    bursts_before = page.driver.output().count("page: burst sent")
    held = {}

    def read_held():
        wait_until(lambda: page.driver.output().count("page: burst sent") > bursts_before, what="the burst's end")
        time.sleep(HELD_SETTLE)
        held.update(rss=processes.rss(), at=now_ms(), mappings=by_mapping(processes.ui, "Rss"))

    reader = threading.Thread(target=read_held, daemon=True)
    reader.start()
    result = page.call("stall", BURST_COUNT, BURST_BYTES, busy_ms)
    peak = status_kib(processes.ui, "VmHWM")
    reader.join()
    time.sleep(HELD_SETTLE)
    sent = result["burst"]
    if sent["failed"]:
        raise E2EFailure(f"emitting the burst failed: {sent['failed'][:3]}")
    cut = [event["index"] for event in result["received"] if event["length"] != BURST_BYTES]
    if cut:
        raise E2EFailure(f"events {cut} reached the page cut short")
    held_in_stall = "at" in held and held["at"] < result["busyEnd"]
    growth = held["mappings"] if held_in_stall else Counter()
    if held_in_stall:
        growth.subtract(mappings_before)
    return Burst(rss_before=rss_before, peak=peak, held=held["rss"] if held_in_stall else None,
                 held_growth={name: kib for name, kib in growth.most_common() if abs(kib) >= MIB // 1024},
                 rss_after=processes.rss(), received=[event["index"] for event in result["received"]],
                 burst_ms=sent["end"] - sent["start"], burst_in_stall=sent["end"] <= result["busyEnd"])


def check_asking(asking):
    expect = list(range(BURST_COUNT))
    if asking.received != expect:
        raise E2EFailure(f"a page that asks received the events {asking.received}, not {expect}")


def kept_events():
    """How many of the burst's events the channel keeps for a stalled page."""
    message = f'{{"event":"bench:burst","id":0,"payload":{{"data":"","index":{BURST_COUNT - 1}}}}}'
    return MAX_KEPT_EVENT_BYTES // (len(message) + BURST_BYTES)


def check_stalled(stalled):
    """Besides what the channel keeps, a stalled page may have one batch on
    its way: the answer to the request that waited when it stopped asking,
    which holds the burst's first event."""
    kept = kept_events()
    if not stalled.received:
        raise E2EFailure("the stalled page received none of the events")
    if stalled.burst_in_stall and len(stalled.received) > kept + 1:
        raise E2EFailure(f"the stalled page received {len(stalled.received)} events of {BURST_COUNT}: more "
                         f"than the {kept} that fit in {MAX_KEPT_EVENT_BYTES // MIB} MiB and the one on its way")


# -- report ---------------------------------------------------------------

def row(name, value, baseline="", ratio="", target=""):
    print(f"  {name:<54} {value:>8}  {baseline:<18} {ratio:>6}  {target}")


def ratio(value, baseline):
    if not baseline:
        return "-"
    share = value / baseline
    return f"{share:.2f}" if abs(share) < 10 else f"{share:.0f}"


def median_of(runs, field):
    return statistics.median(field(run) for run in runs)


def report_where(runs):
    cpu = [median_of(runs, lambda run: run.cpu[which]) for which in range(len(CPU_NAMES))]
    print("    processor seconds meanwhile: " + ", ".join(
        f"{name} {seconds:.2f}" for name, seconds in zip(CPU_NAMES, cpu) if seconds >= 0.01))
    typical = sorted(runs, key=lambda run: run.took)[len(runs) // 2]
    busy = [f"{name} " + ", ".join(f"{first}-{last}" for first, last in stretches)
            for name, stretches in zip(CPU_NAMES, typical.busy) if stretches]
    grown = "never" if typical.rss_quarter is None else f"{typical.rss_quarter:.0f}"
    print(f"    its median run, ms after sending: busy {'; '.join(busy)}; the UI process grown by a quarter of "
          f"the body at {grown}; answered at {typical.took:.0f}")


def report_large(runs):
    report_command(runs["command"], runs["file"])
    report_without_token(runs["without token"], runs["file"])
    print(f" the same body POSTed to {SMALL_FILE}")
    report_where(runs["file"])


def report_command(command, file):
    body = f"body {LARGE_BYTES // MIB}"
    print(f" a {LARGE_BYTES // MIB} MiB command (echo {{value: 1, pad}}), medians of {len(command)} runs; JSON.stringify "
          f"of it alone takes {median_of(command, lambda run: run.stringify_ms):.0f} ms in the page")
    for name, share in (("max", 1.0), ("p99", 0.99)):
        during = median_of(command, lambda run: percentile(run.latencies, share))
        alone = median_of(command, lambda run: percentile(run.alone, share))
        worst = max(percentile(run.latencies, share) for run in command)
        row(f"second window's echo meanwhile, {name}, ms", f"{during:.0f}", f"alone {alone:.0f}",
            ratio(during, alone), f"{LATENCY_TARGET}; worst run {worst:.0f}")
    calm = median_of(command, lambda run: max(run.calm, default=0))
    row("  max once the UI main thread's busy stretch was over", f"{calm:.0f}", "", "", f"{LATENCY_TARGET}")
    took = median_of(command, lambda run: run.took)
    row("time to its answer, ms", f"{took:.0f}", f"POST to file {median_of(file, lambda run: run.took):.0f}",
        ratio(took, median_of(file, lambda run: run.took)))
    row("UI process RSS before, MiB", f"{median_of(command, lambda run: run.rss_before) / 1024:.0f}")
    growth = median_of(command, lambda run: run.peak - run.rss_before)
    file_growth = median_of(file, lambda run: run.peak - run.rss_before)
    row("UI process peak RSS growth, MiB", f"{growth / 1024:+.0f}", body, ratio(growth * 1024, LARGE_BYTES),
        "about 1")
    row("  beyond the same body POSTed to the file, MiB", f"{(growth - file_growth) / 1024:+.0f}", body,
        ratio((growth - file_growth) * 1024, LARGE_BYTES))
    late = median_of(command, lambda run: run.peak - run.calm_rss)
    row("  grown once the UI main thread's busy stretch was over", f"{late / 1024:+.0f}", body,
        ratio(late * 1024, LARGE_BYTES))
    web_growth = median_of(command, lambda run: run.web_peak - run.web_before)
    row("main window's web process peak RSS growth, MiB", f"{web_growth / 1024:+.0f}", body,
        ratio(web_growth * 1024, LARGE_BYTES))
    report_where(command)


def report_without_token(refused, file):
    print(f" the same body POSTed without the view's token (baseline: POSTed to {SMALL_FILE}, whose body nothing "
          f"reads either)")
    for name, share in (("max", 1.0), ("p99", 0.99)):
        during = median_of(refused, lambda run: percentile(run.latencies, share))
        baseline = median_of(file, lambda run: percentile(run.latencies, share))
        row(f"second window's echo meanwhile, {name}, ms", f"{during:.0f}", f"file {baseline:.0f}",
            ratio(during, baseline), "as the file")
    took, file_took = median_of(refused, lambda run: run.took), median_of(file, lambda run: run.took)
    row("time to its refusal, ms", f"{took:.0f}", f"file {file_took:.0f}", ratio(took, file_took))
    growth = median_of(refused, lambda run: run.peak - run.rss_before)
    file_growth = median_of(file, lambda run: run.peak - run.rss_before)
    row("UI process peak RSS growth, MiB", f"{growth / 1024:+.0f}", f"file {file_growth / 1024:+.0f}",
        ratio(growth, file_growth), "as the file")
    report_where(refused)


def report_bursts(asking, stalled):
    print(f" {BURST_COUNT} events of {BURST_BYTES // MIB} MiB emitted to a page busy for {BUSY_MS // 1000} s "
          f"(in {stalled.burst_ms:.0f} ms; baseline: the same to the page asking, in {asking.burst_ms:.0f} ms)")
    row("UI process RSS before, MiB", f"{stalled.rss_before / 1024:.0f}", f"asking {asking.rss_before / 1024:.0f}")
    growth, asking_growth = stalled.peak - stalled.rss_before, asking.peak - asking.rss_before
    row("UI process peak RSS growth, MiB", f"{growth / 1024:+.0f}", f"asking {asking_growth / 1024:+.0f}",
        ratio(growth, asking_growth))
    if stalled.held is None:
        row("UI process RSS growth held while stalled, MiB", "-", "", "", "not read: the page went on first")
    else:
        held = stalled.held - stalled.rss_before
        row("UI process RSS growth held while stalled, MiB", f"{held / 1024:+.0f}",
            f"bound {MAX_KEPT_EVENT_BYTES // MIB}", ratio(held * 1024, MAX_KEPT_EVENT_BYTES), "at most 1")
        print("    of it, by mapping: " + ", ".join(f"{name} {kib / 1024:+.0f} MiB"
                                                    for name, kib in stalled.held_growth.items()))
    row("UI process RSS after the page went on, MiB", f"{stalled.rss_after / 1024:.0f}",
        f"asking {asking.rss_after / 1024:.0f}")
    note = "" if stalled.burst_in_stall else "; the burst outlasted the busy page: the count proves nothing"
    row("events the page received", f"{len(stalled.received)}", f"asking {len(asking.received)}", "",
        f"at most {kept_events()} kept + 1 on its way: {stalled.received}{note}")


def report(trips, asking, stalled, large):
    load = os.getloadavg()
    print(f"\npage channel of gtk_test_app in the real window (load average {load[0]:.1f} {load[1]:.1f} "
          f"{load[2]:.1f} on {os.cpu_count()} cores)")
    row("", "value", "baseline", "ratio", "target")
    echo, fetch = trips["echo"], trips["fetch"]
    print(f" round trip, ms per call ({ROUND_TRIP_BLOCKS * CALLS_PER_BLOCK} calls of each kind, awaited one at a "
          f"time, timed in interleaved blocks of {CALLS_PER_BLOCK})")
    for index, name in enumerate(("median", "p90")):
        row(f"echo {{value: 1}}, {name}", f"{echo[index]:.3f}", f"fetch {fetch[index]:.3f}",
            ratio(echo[index], fetch[index]))
    report_large(large)
    report_bursts(asking, stalled)


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    with DesktopSession("bench_page_channel", window_manager=False) as desktop:
        with BenchDriver(desktop, binary, [f"--pages={PAGE}", "--page=index.html"]) as page:
            page.driver.wait_for_line(r"^page: ready window=main")
            page.set_script_timeout(120)
            trips = round_trips(page)
            page.call("openOther", OTHER_WINDOW)
            processes = Processes.of(page.application_pid())
            # The bursts first, while the UI process's heap holds nothing
            # that the large requests left for their events to reuse.
            asking = burst(page, processes, 0)
            check_asking(asking)
            stalled = burst(page, processes, BUSY_MS)
            check_stalled(stalled)
            large = large_requests(page, processes)
            report(trips, asking, stalled, large)


if __name__ == "__main__":
    run_test(main)
