"""Nearby nodes on a simulated LAN, for the netns tests and the LAN benchmarks.

    with Lan(3) as lan:
        ann = lan.node(1, "ann")
        ann.start("ann")
        ann.wait_event("mesh:peers", lambda peers: len(peers) == 2, 10, "for two peers")

Lan makes the namespaces with scripts/netns-lan.sh (unique names per run) and
removes them again on leaving the block, also after a failure, an interrupt
or SIGTERM; every node still running in them is killed first. A Node is one
mesh_node process in one namespace: commands go to its stdin, and a reader
thread collects the JSON lines it prints; `seen` keeps every line read, and
marks (positions in it) let a test look back at what came since.
"""

import json
import os
import queue
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("QUORL_SOURCE_DIR", Path(__file__).resolve().parents[4]))
LAN_SCRIPT = SOURCE_DIR / "scripts" / "netns-lan.sh"
sys.path.insert(0, str(SOURCE_DIR / "scripts" / "e2e"))
from desktop_session import E2EFailure, run_test  # noqa: E402,F401  (run_test: for the tests)


class LanFailure(E2EFailure):
    """Something on the simulated LAN did not happen as the test expected."""


def node_binary():
    return Path(os.environ["QUORL_BINARY_DIR"]) / "desktop" / "tests" / "support" / "mesh_node" / "mesh_node"


def _lan_script(command):
    subprocess.run(["bash", "-c", f'source "{LAN_SCRIPT}" && {command}'], check=True)


class Lan:
    """Hosts 1..count on one bridge, addressed 192.0.2.(10+i)/24."""

    _made = 0

    def __init__(self, count):
        Lan._made += 1
        # Unique per process and per LAN of that process.
        self.name = f"qm{os.getpid()}x{Lan._made}"
        self.count = count
        self.nodes = []

    def __enter__(self):
        if os.geteuid() != 0:
            raise LanFailure("network namespaces need root")
        # A test stopped with SIGTERM (a time-out, say) still removes its LAN.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
        # lan_up also installs an EXIT trap for its own shell; this shell
        # ends at once, so the trap is dropped and __exit__ removes the LAN.
        try:
            _lan_script(f"lan_up {self.name} {self.count} && trap - EXIT")
        except BaseException:
            _lan_script(f"lan_down {self.name}")
            raise
        return self

    def __exit__(self, failure, *_):
        for node in self.nodes:
            node.kill()
            if failure is not None:  # what each node saw last, to tell why
                for line in node.seen[-30:]:
                    print(f"{node.name}: {json.dumps(line)}", file=sys.stderr)
        _lan_script(f"lan_down {self.name}")

    def host(self, index):
        return f"{self.name}-{index}"

    def address(self, index):
        return f"192.0.2.{10 + index}"

    def node(self, index, name=None):
        node = Node(self.host(index), name or f"node{index}")
        self.nodes.append(node)
        return node


class Node:
    def __init__(self, namespace, name):
        self.name = name
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, str(node_binary())],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self._lines = queue.Queue()
        self.seen = []  # every line read so far, in order
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for text in self.process.stdout:
            self._lines.put(json.loads(text))
        self._lines.put(None)  # the node has ended

    def _read_one(self, deadline, what):
        """The next line, or None once the deadline has passed (LanFailure when the node ended)."""
        try:
            line = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if line is None:
            self._lines.put(None)
            raise LanFailure(f"{self.name}: the node ended (exit {self.process.wait()}) {what}")
        self.seen.append(line)
        return line

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def wait_line(self, accept, timeout, what, since=None):
        """The first line that `accept` likes, read from now on or, with
        `since` (a mark), already read since then."""
        deadline = time.monotonic() + timeout
        for line in self.seen[len(self.seen) if since is None else since:]:
            if accept(line):
                return line
        while (line := self._read_one(deadline, what)) is not None:
            if accept(line):
                return line
        raise LanFailure(f"{self.name}: timed out after {timeout:.1f} s {what}")

    def wait_event(self, event, accept, timeout, what, since=None):
        line = self.wait_line(lambda line: line.get("event") == event and accept(line["payload"]),
                              timeout, what, since)
        return line["payload"]

    def mark(self):
        return len(self.seen)

    def since(self, mark, event):
        return [line["payload"] for line in self.seen[mark:] if line.get("event") == event]

    def wait_count(self, mark, event, count, timeout, what):
        """Reads until `count` lines of `event` have been seen since `mark`."""
        deadline = time.monotonic() + timeout
        seen = len(self.since(mark, event))
        while seen < count:
            line = self._read_one(deadline, what)
            if line is None:
                raise LanFailure(f"{self.name}: timed out after {timeout:.1f} s {what}: {seen} of {count} {event}")
            seen += line.get("event") == event

    def drain(self, seconds):
        """Reads whatever arrives within `seconds`."""
        deadline = time.monotonic() + seconds
        while self._read_one(deadline, "") is not None:
            pass

    def command(self, command, timeout=10):
        """Sends a command and answers its reply line."""
        word = command.split(" ", 1)[0]
        self.send(command)
        return self.wait_line(lambda line: line.get("reply") == word, timeout, f"for the reply to {command!r}")

    def value(self, command, timeout=10):
        reply = self.command(command, timeout)
        if not reply["ok"]:
            raise LanFailure(f"{self.name}: {command!r} failed: {reply['error']}")
        return reply.get("value")

    def start(self, nick):
        self.id = self.value(f"start {nick}")["id"]
        return self.id

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def quit(self, timeout=15):
        self.send("quit")
        self.process.stdin.close()
        return self.process.wait(timeout)


def peers_payload(*peers):
    """mesh:peers as the shell sends it: (id, nick, chans) sorted by nick."""
    ordered = sorted(peers, key=lambda peer: peer[1].encode())
    return [{"id": id_, "nick": nick, "chans": list(chans)} for id_, nick, chans in ordered]

