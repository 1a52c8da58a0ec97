"""The updater's end-to-end tests: the real application, its background and
menu checks and its installation against the local HTTPS update server
(update_server.py) at the update endpoint that a test build carries,
https://127.0.0.1/downloads/desktop/latest.json.

    def main():
        with UpdateServer(folder) as server, DesktopSession("name") as desktop:
            ...

    if __name__ == "__main__":
        run_in_update_netns(main)

run_in_update_netns makes a test CA, creates a network namespace with nothing
but its own loopback, and runs the test script again inside it, in a private
mount namespace where the test CA takes the place of the system's CA bundle
(libcurl's default trust). So the server can listen on port 443 and nothing
outside the namespace is reachable or changed. The namespace goes with the
test, also when it fails; one left by a killed test is removed by the next.
Packages are signed with the real minisign tool and the secret half of the
update key that a test build embeds (made by CMake in the build folder).
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

SUPPORT_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(SUPPORT_DIR.parents[3] / "scripts" / "e2e"))
from desktop_session import E2EFailure, run_test, wait_until  # noqa: E402

ENDPOINT_PATH = "/downloads/desktop/latest.json"
ENDPOINT = f"https://127.0.0.1{ENDPOINT_PATH}"
RUNNING_VERSION = "0.2.9"
# libcurl's default CA bundle here (curl-config --ca).
SYSTEM_CA_BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")
NETNS_PREFIX = "qupd-"  # followed by the outer test process's id
PKI_VARIABLE = "UPDATE_TEST_PKI"  # set inside the namespace: the test CA's folder


def _remove_netns(name):
    pids = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL, check=False)


def _remove_abandoned_netns():
    """Namespaces of earlier runs whose test process no longer exists."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        name = line.split()[0] if line.split() else ""
        owner = name[len(NETNS_PREFIX):]
        if name.startswith(NETNS_PREFIX) and owner.isdigit() and not Path(f"/proc/{owner}").exists():
            _remove_netns(name)


def run_in_update_netns(main):
    """Runs main() (as run_test does) inside the test's own network namespace."""
    # CTest ends a test with SIGTERM: let the clean-ups of both sides run.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if os.environ.get(PKI_VARIABLE):
        run_test(main)
        return
    if os.geteuid() != 0:
        print("FAIL: the updater's end-to-end tests need root for their network namespace")
        raise SystemExit(1)
    _remove_abandoned_netns()
    name = f"{NETNS_PREFIX}{os.getpid()}"
    pki = Path(tempfile.mkdtemp(prefix="quorl-update-pki-"))
    inner = None
    try:
        subprocess.run(["sh", str(SUPPORT_DIR / "make_pki.sh"), str(pki)], check=True)
        subprocess.run(["ip", "netns", "add", name], check=True)
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        # ip, unshare and sh each exec the next: `inner` ends up as the test.
        inner = subprocess.Popen(
            ["ip", "netns", "exec", name, "unshare", "--mount", "--propagation", "private",
             "sh", "-c", 'mount --bind "$0" "$1" && shift 2 && exec "$@"',
             str(pki / "ca.pem"), str(SYSTEM_CA_BUNDLE), sys.executable, str(Path(sys.argv[0]).resolve())],
            env={**os.environ, PKI_VARIABLE: str(pki)})
        code = inner.wait()
    finally:
        if inner is not None and inner.poll() is None:
            inner.terminate()
            try:
                inner.wait(30)
            except subprocess.TimeoutExpired:
                pass  # what is left in the namespace ends below
        _remove_netns(name)
        shutil.rmtree(pki, ignore_errors=True)
    raise SystemExit(code)


class UpdateServer:
    """update_server.py on 127.0.0.1:443 with the test CA's server certificate;
    what it serves and what it was asked live in `folder`."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self._routes = self.folder / "routes.json"
        self._requests = self.folder / "requests.log"
        self.serve({})
        pki = Path(os.environ[PKI_VARIABLE])
        self._process = subprocess.Popen(
            [sys.executable, str(SUPPORT_DIR / "update_server.py"), str(pki / "server.pem"),
             str(pki / "server.key"), str(self._routes), str(self._requests), "443"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self._process.stdout.readline().strip() != "443":
            self.close()
            raise E2EFailure("the update server did not start on 127.0.0.1:443")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        self._process.stdin.close()  # the server ends with its input
        try:
            self._process.wait(10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()

    def serve(self, routes):
        """Replaces what is served (see update_server.py for a route's form)."""
        staged = self._routes.with_suffix(".next")
        staged.write_text(json.dumps(routes))
        staged.replace(self._routes)

    def serve_release(self, release):
        """The endpoint answers `release` (a description, or a route of its own)."""
        self.serve({ENDPOINT_PATH: release if "status" in release else json_route(release)})

    def requests(self, path=ENDPOINT_PATH):
        """The Accept header of every request for `path` so far, in order."""
        if not self._requests.exists():
            return []
        lines = [json.loads(line) for line in self._requests.read_text().splitlines()]
        return [line["accept"] for line in lines if line["path"] == path]

    def wait_for_checks(self, count, what):
        return wait_until(lambda: len(self.requests()) >= count, what=what)


def json_route(value):
    return {"body": json.dumps(value), "headers": {"Content-Type": "application/json"}}


def description(version, url="https://127.0.0.1/downloads/desktop/package.exe", signature="unused"):
    """A release description with one package for this build's platform."""
    return {"version": version, "notes": "test release", "pub_date": "2026-01-02T03:04:05Z",
            "platforms": {"windows-x86_64": {"url": url, "signature": signature}}}


def test_secret_key():
    """The secret half of the update key that this test build embeds."""
    key = Path(os.environ["QUORL_BINARY_DIR"]) / "test-update-key" / "update-key.sec"
    if not key.exists():
        raise E2EFailure(f"{key} is missing: the build under test does not embed the tests' update key "
                         "(configure it with QUORL_TEST_BUILD=ON and without QUORL_UPDATE_KEY_FILE)")
    return key


def new_secret_key(folder, name):
    """A minisign key pair of nobody the build trusts; answers its secret key."""
    public, secret = Path(folder) / f"{name}.pub", Path(folder) / f"{name}.sec"
    subprocess.run(["minisign", "-G", "-f", "-W", "-p", str(public), "-s", str(secret)],
                   check=True, stdout=subprocess.DEVNULL)
    return secret


def sign(package, version, secret_key=None):
    """Base64 of the minisign signature of `package`, made for `version` with
    `secret_key` (default: the build's test key)."""
    signature = Path(f"{package}.minisig")
    subprocess.run(["minisign", "-S", "-s", str(secret_key or test_secret_key()), "-m", str(package),
                    "-x", str(signature),
                    "-t", f"timestamp:1700000000\tfile:{Path(package).name}\tversion:{version}"],
                   check=True, stdout=subprocess.DEVNULL)
    return base64.b64encode(signature.read_bytes()).decode()


class RecordingOpener:
    """The recording xdg-open (support/updater/bin) as the application finds
    it, holding on until release() so that a test can look at the window
    while the "installer starts"."""

    def __init__(self, folder):
        self.record = Path(folder) / "xdg-open"
        self.record.mkdir(parents=True, exist_ok=True)
        self._release = Path(folder) / "xdg-open-release"

    def env(self):
        """The variables that the application needs to find and drive it."""
        return {"PATH": f"{SUPPORT_DIR / 'bin'}:{os.environ['PATH']}",
                "UPDATER_TEST_RECORD": str(self.record),
                "UPDATER_TEST_OPEN_HOLD": str(self._release)}

    def wait_holding(self):
        wait_until(lambda: (self.record / "holding").exists(), what="the installer to be handed to xdg-open")

    def release(self):
        self._release.touch()

    def arguments(self):
        """The arguments of every start, one per line; none before the first."""
        record = self.record / "arguments"
        return record.read_text().splitlines() if record.exists() else []

    def opened(self):
        return (self.record / "opened").read_bytes()
