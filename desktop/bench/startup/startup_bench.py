#!/usr/bin/python3
"""Start-up time and memory of applications on the gtk backend, as ratios
against WebKitGTK's MiniBrowser loading the same page in the same run.

Two comparisons:
- the framework's test application (gtk_test_app) on page/, from its content
  scheme, against MiniBrowser loading page/ over HTTP from 127.0.0.1;
- Quorl itself (a test build) with its packaged web client, against
  MiniBrowser loading the same web/dist over HTTP from 127.0.0.1.

Start-up: from the process's start to the page's first command. Test builds
of the framework print FIRST_COMMAND when the first page command arrives; the
browser's page requests /first-command from the server instead: page/ does so
itself, and the web client's entry page is served to the browser with one
module added after its own, which does only that. Memory: the proportional set size (PSS) of the UI
process once the page has settled, and of its whole process tree (web and
network processes included). Settled means SETTLE seconds after the first
command: long enough for the work that Quorl defers (its first background
update check, 3 s after start) to be counted. Each keeps the window size it
chooses (Quorl's is larger than MiniBrowser's); the sizes are printed, and
the difference shows in the breakdown as shared memory (the pixels that the
web process draws for the UI process). Resizing MiniBrowser's window to match
would be no fairer: it keeps the buffers of its first size for a while.

Every run has a private desktop of its own (X server, D-Bus session, HOME and
XDG folders), so window state, web storage, caches and logs never carry over.
One unmeasured warm-up run each, then RUNS measured runs each, interleaved;
medians. For Quorl the difference between the two UI processes is broken down
by mapping. Prints the figures; fails only on a wrong result: a page that
never speaks, or nearby mode running (it must start only on the user's
action, and never in this network namespace)."""

import http.server
import os
import statistics
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from functools import partial
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import x11  # noqa: E402
from desktop_session import DesktopSession, E2EFailure, first_window, run_test, stop_process  # noqa: E402
from process_memory import by_mapping, memory, thread_names  # noqa: E402

RUNS = int(os.environ.get("QUORL_BENCH_RUNS", "7"))
SETTLE = 4.0  # seconds between the first command and reading the memory
TIMEOUT = 120.0
PAGE = Path(__file__).resolve().parent / "page"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
# The module that marks the first command in the browser's copy of the web
# client's entry page; module scripts run in document order, so it runs right
# after the page's own.
MARKER_MODULE = "/bench-first-command.js"
MARKER_SCRIPT = f'<script type="module" src="{MARKER_MODULE}"></script>\n</head>'
BREAKDOWN_THRESHOLD = 128  # KiB; smaller differences by mapping are not shown
FIRST_COMMAND = "page: first command"


@dataclass
class Run:
    startup: float  # seconds
    ui: int  # KiB
    tree: int  # KiB
    mappings: dict = field(default_factory=dict)  # UI process KiB by mapping
    window: tuple = None  # (width, height) of the process's window


class PageServer(http.server.ThreadingHTTPServer):
    """Serves `folder` to the browser and notes when its page sends its first
    command. With `mark_entry_page`, /index.html gets the marker module."""

    def __init__(self, folder, mark_entry_page):
        super().__init__(("127.0.0.1", 0), partial(PageHandler, directory=str(folder)))
        self.folder = folder
        self.mark_entry_page = mark_entry_page
        self.first_command = threading.Event()
        self.first_command_at = None

    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/index.html"


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/first-command":
            self.server.first_command_at = time.monotonic()
            self.server.first_command.set()
            self.answer(204, "text/plain", b"")
        elif self.server.mark_entry_page and self.path == MARKER_MODULE:
            self.answer(200, "text/javascript", b"fetch('/first-command');\n")
        elif self.server.mark_entry_page and self.path in ("/", "/index.html"):
            page = (self.server.folder / "index.html").read_text()
            if "</head>" not in page:
                raise E2EFailure("the entry page has no </head> to put the marker module before")
            self.answer(200, "text/html", page.replace("</head>", MARKER_SCRIPT, 1).encode())
        else:
            super().do_GET()

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def private_desktop():
    return DesktopSession("bench_startup", window_manager=False)


def settled_memory(pid, check):
    time.sleep(SETTLE)
    check(pid)
    ui, tree = memory(pid)
    return ui, tree, by_mapping(pid)


def first_command_watch(process):
    """An event set when `process` prints FIRST_COMMAND, and the moment it
    did (a list that gets one item). Reads the output to its end, so that a
    full pipe never stalls the application."""
    printed, moment = threading.Event(), []

    def read():
        for line in process.stdout:
            if not printed.is_set() and line.strip() == FIRST_COMMAND:
                moment.append(time.monotonic())
                printed.set()

    threading.Thread(target=read, daemon=True).start()
    return printed, moment


def run_application(argv, check):
    with private_desktop() as desktop:
        started = time.monotonic()
        process = subprocess.Popen([str(a) for a in argv], env=desktop.env, cwd=desktop.env["HOME"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                   errors="replace")
        try:
            printed, moment = first_command_watch(process)
            if not printed.wait(TIMEOUT):
                raise E2EFailure(f"{Path(argv[0]).name}: the page never sent its first command")
            run = Run(moment[0] - started, *settled_memory(process.pid, check))
            run.window = window_size(desktop, process.pid)
            return run
        finally:
            stop_process(process)


def window_size(desktop, pid):
    window = x11.geometry(desktop, first_window(desktop, pid, f"process {pid}"))
    return window.width, window.height


def run_browser(server):
    with private_desktop() as desktop:
        server.first_command.clear()
        started = time.monotonic()
        process = subprocess.Popen([str(MINIBROWSER), server.url()], env=desktop.env,
                                   cwd=desktop.env["HOME"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            if not server.first_command.wait(TIMEOUT):
                raise E2EFailure("MiniBrowser's page never sent its first command")
            run = Run(server.first_command_at - started, *settled_memory(process.pid, lambda pid: None))
            run.window = window_size(desktop, process.pid)
            return run
        finally:
            stop_process(process)


def no_nearby_mode(pid):
    """Nearby mode multicasts on every interface it sees; in this network
    namespace it must not run. Its threads exist exactly while it runs."""
    running = sorted(name for name in thread_names(pid) if name.startswith("mesh-"))
    if running:
        raise E2EFailure(f"nearby mode is running without the user's action: threads {running}")


def compare(title, application, server):
    """Warm-up, then RUNS interleaved runs of each; the runs."""
    run_application(*application)
    run_browser(server)
    app_runs, browser_runs = [], []
    for index in range(RUNS):
        # Alternating which goes first keeps a slow spell from favouring one side.
        pair = [lambda: app_runs.append(run_application(*application)),
                lambda: browser_runs.append(run_browser(server))]
        for step in pair if index % 2 == 0 else reversed(pair):
            step()
    app_window, browser_window = app_runs[0].window, browser_runs[0].window
    print(f"\n{title}: median of {RUNS} runs each; windows {app_window[0]}x{app_window[1]} and "
          f"{browser_window[0]}x{browser_window[1]} (load average {os.getloadavg()[0]:.1f} on "
          f"{os.cpu_count()} cores)")
    report("start -> first page command", [r.startup for r in app_runs], [r.startup for r in browser_runs],
           "ms", 1000)
    report("UI process PSS, page settled", [r.ui for r in app_runs], [r.ui for r in browser_runs], "MiB",
           1 / 1024)
    report("process tree PSS, page settled", [r.tree for r in app_runs], [r.tree for r in browser_runs],
           "MiB", 1 / 1024)
    return app_runs, browser_runs


def report(name, app_values, browser_values, unit, scale):
    app = statistics.median(app_values) * scale
    browser = statistics.median(browser_values) * scale
    print(f"  {name:<32} application {app:9.1f} {unit}   MiniBrowser {browser:9.1f} {unit}   "
          f"ratio {app / browser:5.2f}")


def median_mappings(runs):
    names = {name for run in runs for name in run.mappings}
    return {name: statistics.median(run.mappings.get(name, 0) for run in runs) for name in names}


def report_breakdown(app_runs, browser_runs):
    app, browser = median_mappings(app_runs), median_mappings(browser_runs)
    differences = {name: app.get(name, 0) - browser.get(name, 0) for name in set(app) | set(browser)}
    shown = [name for name in differences if abs(differences[name]) >= BREAKDOWN_THRESHOLD]
    print(f"  UI process PSS by mapping, application - MiniBrowser (medians; differences of at least "
          f"{BREAKDOWN_THRESHOLD} KiB):")
    for name in sorted(shown, key=lambda n: -differences[n]):
        print(f"    {differences[name]:+8.0f} KiB  {app.get(name, 0):7.0f} {browser.get(name, 0):7.0f}  {name}")
    rest = sum(differences.values()) - sum(differences[name] for name in shown)
    print(f"    {rest:+8.0f} KiB  everything else")


def with_server(folder, mark_entry_page, body):
    server = PageServer(folder, mark_entry_page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        return body(server)
    finally:
        server.shutdown()
        server.server_close()


def main():
    binary_dir = Path(os.environ["QUORL_BINARY_DIR"])
    web_dist = Path(os.environ["QUORL_SOURCE_DIR"]) / "web" / "dist"
    if not MINIBROWSER.exists():
        raise E2EFailure(f"{MINIBROWSER} is missing (Debian package libwebkit2gtk-4.1-0)")
    test_app = ([binary_dir / "gtk_test_app", f"--pages={PAGE}", "--page=index.html"], lambda pid: None)
    with_server(PAGE, False, lambda server: compare(
        "framework test application on page/ against MiniBrowser", test_app, server))
    quorl = ([binary_dir / "quorl"], no_nearby_mode)
    runs = with_server(web_dist, True, lambda server: compare(
        "Quorl with its packaged web client against MiniBrowser on the same web/dist", quorl, server))
    report_breakdown(*runs)


if __name__ == "__main__":
    run_test(main)
