"""A private desktop for one end-to-end test, and the applications in it.

DesktopSession starts an X server (Xvfb, 1920x1080x24, display number chosen
by the server itself, so tests can run in parallel), a D-Bus session bus and,
unless told otherwise, the openbox window manager (minimize, focus and
keep-above need one). Every session has its own HOME and XDG_* folders, so
window state, web storage and logs never leak between tests, and its own
artefact folder under $QUORL_BINARY_DIR/e2e-artifacts/<name> for logs and
screenshots. Leaving the `with` block ends everything the session started.

    with DesktopSession("window_size") as desktop:
        app = desktop.start([binary])
        app.wait_for_line(r"page: ready")
        win = app.window()
        assert x11.geometry(desktop, win).width == 1200

Only Debian's python3 and the tools that scripts/setup installs are used.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

DEFAULT_TIMEOUT = 90.0  # seconds; generous: CI machines run many tests at once
TESTS_DIR = Path(__file__).resolve().parents[2] / "desktop" / "tests"


class E2EFailure(AssertionError):
    """A check of an end-to-end test failed."""


def expect(what, actual, expected):
    """Fails the test unless `actual` equals `expected`."""
    if actual != expected:
        raise E2EFailure(f"{what}: got {actual!r}, expected {expected!r}")


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, what="the condition", interval=0.1):
    """Polls predicate() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise E2EFailure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def stop_process(process, grace=10):
    """Asks `process` to end, and kills it when it has not within `grace` seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def first_window(desktop, pid, name, timeout=DEFAULT_TIMEOUT):
    """The id of the first mapped top-level window of process `pid` (called
    `name` in a failure) in `desktop`, once there is one."""
    def mapped():
        ids = desktop.command(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False).split()
        return int(ids[0]) if ids else None
    return wait_until(mapped, timeout, f"a window of {name}")


def sanitizer_options(name, suppressions, defaults=()):
    """The caller's options for one sanitizer, with the suppression file for
    third-party code (GLib, GTK, WebKit) and `defaults` added where the caller
    set nothing of the kind."""
    options = [part for part in os.environ.get(name, "").split(":") if part]
    keys = {part.split("=", 1)[0] for part in options}
    for default in (f"suppressions={suppressions}", *defaults):
        if default.split("=", 1)[0] not in keys:
            options.append(default)
    return ":".join(options)


def artifacts_root():
    binary_dir = os.environ.get("QUORL_BINARY_DIR")
    if not binary_dir:
        raise E2EFailure("QUORL_BINARY_DIR is not set (CTest sets it to the build folder)")
    return Path(binary_dir) / "e2e-artifacts"


class App:
    """A process started in a session; its stdout and stderr go to a log file."""

    def __init__(self, process, log_path):
        self.process = process
        self.log_path = log_path
        self._window = None

    @property
    def pid(self):
        return self.process.pid

    def output(self):
        return self.log_path.read_text(errors="replace")

    def wait_for_line(self, pattern, timeout=DEFAULT_TIMEOUT):
        """The first match of `pattern` (a regular expression) in the output."""
        regex = re.compile(pattern, re.MULTILINE)

        def found():
            match = regex.search(self.output())
            if match is None and self.process.poll() is not None:
                raise E2EFailure(
                    f"{self.log_path.name}: ended with {self.process.returncode} before "
                    f"printing /{pattern}/; output:\n{self.output()[-4000:]}")
            return match

        return wait_until(found, timeout, f"/{pattern}/ in {self.log_path.name}")

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise E2EFailure(f"{self.log_path.name}: still running after {timeout:.0f} s") from None

    def window(self, desktop, timeout=DEFAULT_TIMEOUT):
        """The id of this process's first mapped top-level window."""
        if self._window is None:
            self._window = first_window(desktop, self.pid, self.log_path.name, timeout)
        return self._window

    def stop(self):
        stop_process(self.process)


class DesktopSession:
    def __init__(self, name, window_manager=True, keep=False):
        self.name = name
        self.window_manager = window_manager
        self.keep = keep or bool(os.environ.get("QUORL_E2E_KEEP"))
        self.artifacts = artifacts_root() / name
        self.env = {}
        self._services = []
        self._apps = []
        self._logs = []
        self._root = None

    # -- lifetime -----------------------------------------------------------
    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self._report_failure()
        self._stop()
        return False

    def _start(self):
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        self._root = Path(tempfile.mkdtemp(prefix=f"quorl-e2e-{self.name}-"))
        folders = {name: self._root / name for name in ("home", "data", "config", "cache", "state", "runtime")}
        for path in folders.values():
            path.mkdir(mode=0o700)
        base = {key: os.environ[key] for key in ("PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "TSAN_OPTIONS")
                if key in os.environ}
        self.env = {
            **base,
            # Used only by sanitizer builds.
            "LSAN_OPTIONS": sanitizer_options("LSAN_OPTIONS", TESTS_DIR / "lsan.supp"),
            "UBSAN_OPTIONS": sanitizer_options("UBSAN_OPTIONS", TESTS_DIR / "ubsan.supp",
                                               ["print_stacktrace=1"]),
            "HOME": str(folders["home"]),
            "XDG_DATA_HOME": str(folders["data"]),
            "XDG_CONFIG_HOME": str(folders["config"]),
            "XDG_CACHE_HOME": str(folders["cache"]),
            "XDG_STATE_HOME": str(folders["state"]),
            "XDG_RUNTIME_DIR": str(folders["runtime"]),
            # No accessibility bus to activate: start-up stays quick and quiet.
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        }
        self.env["DISPLAY"] = self._start_x_server()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_session_bus()
        if self.window_manager:
            self._start_window_manager()

    def _start_x_server(self):
        number = self._start_announcing(
            "xvfb", lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", "1920x1080x24",
                                "-nolisten", "tcp", "-noreset"])
        return f":{number}"

    def _start_session_bus(self):
        return self._start_announcing(
            "dbus", lambda fd: ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--print-address={fd}", f"--address=unix:path={self._root / 'bus'}"])

    def _start_announcing(self, name, argv_for):
        """Starts a service that writes one line (its display, its address) to
        the descriptor it is given, and answers that line."""
        read_end, write_end = os.pipe()
        log = self._log_file(self.artifacts / f"{name}.log")
        process = subprocess.Popen(argv_for(write_end), pass_fds=(write_end,), stdout=log, stderr=log,
                                   env=self.env, start_new_session=True)
        os.close(write_end)
        self._services.append(process)
        with os.fdopen(read_end) as pipe:
            line = pipe.readline().strip()
        if not line:
            raise E2EFailure(f"{name} did not start; see {self.artifacts / (name + '.log')}")
        return line

    def _start_window_manager(self):
        log = self._log_file(self.artifacts / "openbox.log")
        process = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log, env=self.env,
                                   start_new_session=True)
        self._services.append(process)
        wait_until(lambda: "window id" in self.command(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                       check=False),
                   DEFAULT_TIMEOUT, "openbox to manage the screen")

    def _stop(self):
        for app in reversed(self._apps):
            app.stop()
        for process in reversed(self._services):
            stop_process(process)
        self._services.clear()
        for log in self._logs:
            log.close()
        self._logs.clear()
        if self._root and not self.keep:
            shutil.rmtree(self._root, ignore_errors=True)

    def _report_failure(self):
        try:
            self.screenshot("failure.png")
        except Exception:  # the screen may be gone already
            pass
        for app in self._apps:
            print(f"--- {app.log_path} (last lines)")
            print(app.output()[-3000:])
        print(f"artefacts: {self.artifacts}")

    def _log_file(self, path):
        log = open(path, "wb")
        self._logs.append(log)
        return log

    # -- running things -----------------------------------------------------
    def start(self, argv, name=None, env=None):
        """Starts argv in the session; its output goes to <artefacts>/<name>.log."""
        name = name or Path(argv[0]).name
        log_path = self.artifacts / f"{name}.log"
        suffix = 1
        while log_path.exists():
            suffix += 1
            log_path = self.artifacts / f"{name}-{suffix}.log"
        log = self._log_file(log_path)
        process = subprocess.Popen([str(a) for a in argv], stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, env={**self.env, **(env or {})},
                                   cwd=self.env["HOME"])
        app = App(process, log_path)
        self._apps.append(app)
        return app

    def command(self, argv, check=True, timeout=DEFAULT_TIMEOUT):
        """Runs a short command in the session and answers its stdout."""
        try:
            result = subprocess.run([str(a) for a in argv], capture_output=True, text=True, env=self.env,
                                    timeout=timeout)
        except subprocess.TimeoutExpired:
            raise E2EFailure(f"{' '.join(map(str, argv))} did not finish within {timeout:.0f} s") from None
        if check and result.returncode != 0:
            raise E2EFailure(f"{' '.join(map(str, argv))} failed ({result.returncode}): {result.stderr}")
        return result.stdout

    def screenshot(self, file_name):
        """Saves the whole screen as <artefacts>/<file_name> and answers its path."""
        path = self.artifacts / file_name
        self.command(["import", "-window", "root", path])
        return path

    @property
    def home(self):
        return Path(self.env["HOME"])


def pixel(image_path, x, y):
    """The (r, g, b) colour of one pixel of a saved image."""
    text = subprocess.run(["convert", str(image_path), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                          capture_output=True, text=True, check=True).stdout
    numbers = re.findall(r"[\d.]+", text)
    if text.startswith("srgb") and len(numbers) >= 3:
        return tuple(round(float(n)) for n in numbers[:3])
    raise E2EFailure(f"cannot read the pixel colour from {text!r}")


def run_test(main):
    """Runs a test's main(); prints the outcome and exits 0 or 1 (CTest's verdict)."""
    try:
        main()
    except E2EFailure as failure:
        print(f"FAIL: {failure}")
        raise SystemExit(1)
    print("PASS")
