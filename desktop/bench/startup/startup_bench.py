#!/usr/bin/python3
"""Start-up time and memory of an application on the gtk backend, as ratios
against WebKitGTK's MiniBrowser loading the same page in the same run.

Both load page/ (the application, gtk_test_app, from its content scheme; the
browser over HTTP from 127.0.0.1) in a private desktop without a window
manager. Start-up: from the process's start to the page's first command
arriving (the application prints it natively; the browser's page requests
/first-command from the server). Memory: the proportional set size (PSS) of
the UI process once the page has sent its command and settled, and of its
whole process tree (web and network processes included). One unmeasured
warm-up run each, then RUNS measured runs each, interleaved; medians.
Prints the figures; never fails on a number."""

import http.server
import os
import statistics
import subprocess
import sys
import threading
import time
from functools import partial
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts" / "e2e"))
from desktop_session import DesktopSession, E2EFailure, run_test, stop_process  # noqa: E402

RUNS = int(os.environ.get("QUORL_BENCH_RUNS", "7"))
SETTLE = 1.5  # seconds between the first command and reading the memory
TIMEOUT = 120.0
PAGE = Path(__file__).resolve().parent / "page"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")


class PageServer(http.server.ThreadingHTTPServer):
    """Serves page/ and notes when the browser's page sends its first command."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), partial(PageHandler, directory=str(PAGE)))
        self.first_command = threading.Event()
        self.first_command_at = None


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/first-command":
            self.server.first_command_at = time.monotonic()
            self.server.first_command.set()
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def pss_kib(pid):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    raise E2EFailure(f"no Pss in /proc/{pid}/smaps_rollup")


def process_tree(pid):
    tree = [pid]
    for task in Path(f"/proc/{pid}/task").iterdir():
        children = (task / "children").read_text().split()
        for child in children:
            tree.extend(process_tree(int(child)))
    return tree


def memory(pid):
    tree = 0
    for member in process_tree(pid):
        try:
            tree += pss_kib(member)
        except (OSError, E2EFailure):
            pass  # a helper process that just ended
    return pss_kib(pid), tree


def run_application(desktop, binary):
    started = time.monotonic()
    process = subprocess.Popen([str(binary), f"--pages={PAGE}", "--page=index.html"], env=desktop.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        arrived = None
        deadline = started + TIMEOUT
        for line in process.stdout:
            if line.strip() == "page: bench first command":
                arrived = time.monotonic()
                break
            if time.monotonic() > deadline:
                break
        if arrived is None:
            raise E2EFailure("the application's page never sent its first command")
        time.sleep(SETTLE)
        return arrived - started, *memory(process.pid)
    finally:
        stop_process(process)


def run_browser(desktop, server):
    server.first_command.clear()
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    started = time.monotonic()
    process = subprocess.Popen([str(MINIBROWSER), url], env=desktop.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if not server.first_command.wait(TIMEOUT):
            raise E2EFailure("MiniBrowser's page never sent its first command")
        arrived = server.first_command_at
        time.sleep(SETTLE)
        return arrived - started, *memory(process.pid)
    finally:
        stop_process(process)


def report(name, app_values, browser_values, unit, scale):
    app = statistics.median(app_values) * scale
    browser = statistics.median(browser_values) * scale
    print(f"{name:<34} application {app:9.1f} {unit}   MiniBrowser {browser:9.1f} {unit}   "
          f"ratio {app / browser:5.2f}")


def main():
    binary = Path(os.environ["QUORL_BINARY_DIR"]) / "gtk_test_app"
    if not MINIBROWSER.exists():
        raise E2EFailure(f"{MINIBROWSER} is missing (Debian package libwebkit2gtk-4.1-0)")
    server = PageServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        with DesktopSession("bench_startup", window_manager=False) as desktop:
            run_application(desktop, binary)
            run_browser(desktop, server)
            app_runs, browser_runs = [], []
            for _ in range(RUNS):
                app_runs.append(run_application(desktop, binary))
                browser_runs.append(run_browser(desktop, server))
    finally:
        server.shutdown()
    print(f"start-up and memory, median of {RUNS} runs each (load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")
    report("start -> first page command", [r[0] for r in app_runs], [r[0] for r in browser_runs], "ms", 1000)
    report("UI process PSS, page loaded", [r[1] for r in app_runs], [r[1] for r in browser_runs], "MiB",
           1 / 1024)
    report("process tree PSS, page loaded", [r[2] for r in app_runs], [r[2] for r in browser_runs], "MiB",
           1 / 1024)


if __name__ == "__main__":
    run_test(main)
