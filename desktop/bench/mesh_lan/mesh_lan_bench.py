#!/usr/bin/python3
"""Nearby mode on a simulated LAN: figures against their targets.

  discovery  two nodes start together; time until each lists the other as
             linked, median of 10 runs (target: at most 1.2 s)
  latency    one node's mesh_send to the other's mesh:msg, 10,000 rounds,
             against plain lines over one TCP connection between the same
             namespaces (target: median at most 3 times the TCP median), and
             the framework's hand-offs on that path measured alone (a page
             command reaching the main thread, an event emitted on another
             thread reaching the page)
  broadcast  16 nodes, all linked, each sends 1,000 messages; every node
             must get every other node's messages once each, in order

Prints the figures; only lost, duplicated or reordered messages fail it."""

import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("QUORL_SOURCE_DIR", Path(__file__).resolve().parents[3]))
sys.path.insert(0, str(SOURCE_DIR / "desktop" / "tests" / "support" / "mesh_node"))
from mesh_lan import Lan, LanFailure  # noqa: E402

LATENCY = Path(os.environ["QUORL_BINARY_DIR"]) / "desktop" / "bench" / "mesh_lan" / "mesh_lan_latency"
DISCOVERY_RUNS = 10
ROUNDS = 10_000
BROADCAST_NODES = 16
BROADCAST_MESSAGES = 1_000


def linked_at(node, count, timeout):
    """When `node`'s page got a mesh:peers listing `count` peers (monotonic ns)."""
    line = node.wait_line(lambda line: line.get("event") == "mesh:peers" and len(line["payload"]) == count,
                          timeout, f"for {count} linked peers", since=0)
    return line["at_ns"]


def discovery():
    seconds = []
    with Lan(2) as lan:
        for _ in range(DISCOVERY_RUNS):
            nodes = [lan.node(1, "ann"), lan.node(2, "bea")]
            for node in nodes:
                node.value("peers")  # ready: the application runs
            for node in nodes:
                node.send(f"start {node.name}")
            started = max(node.wait_line(lambda l: l.get("reply") == "start", 10, "for start")["sent_ns"]
                          for node in nodes)
            linked = max(linked_at(node, 1, 30) for node in nodes)
            seconds.append((linked - started) / 1e9)
            for node in nodes:
                node.quit()
            lan.nodes.clear()
    median = statistics.median(seconds)
    print(f"discovery -> linked on both sides: median {median:.3f} s over {len(seconds)} runs "
          f"(target <= 1.2 s) {'ok' if median <= 1.2 else 'MISSED'}; runs: "
          + " ".join(f"{s:.3f}" for s in seconds))


def latency_pair(lan, echo_args, send_args):
    echo = subprocess.Popen(["ip", "netns", "exec", lan.host(1), str(LATENCY), *echo_args],
                            stdout=subprocess.PIPE, text=True)
    try:
        if echo_args[0] == "tcp-echo" and echo.stdout.readline().strip() != "listening":
            raise LanFailure("the TCP echo did not listen")
        sender = subprocess.run(["ip", "netns", "exec", lan.host(2), str(LATENCY), *send_args], timeout=600)
        if sender.returncode != 0:
            raise LanFailure(f"{send_args[0]} failed")
        figures = json.loads(echo.stdout.readline())
        if echo.wait(30) != 0:
            raise LanFailure(f"{echo_args[0]} failed")
        return figures
    finally:
        echo.kill()
        echo.wait()


def latency():
    with Lan(2) as lan:
        tcp = latency_pair(lan, ["tcp-echo", "7000", str(ROUNDS)],
                           ["tcp-send", lan.address(1), "7000", str(ROUNDS)])
        mesh = latency_pair(lan, ["mesh-echo", str(ROUNDS)], ["mesh-send", str(ROUNDS)])
        hops = json.loads(subprocess.run(["ip", "netns", "exec", lan.host(1), str(LATENCY), "hops", str(ROUNDS)],
                                         check=True, capture_output=True, text=True).stdout)
    ratio = mesh["median_us"] / tcp["median_us"]
    print(f"mesh_send -> mesh:msg over {ROUNDS} messages: median {mesh['median_us']:.1f} us, "
          f"p99 {mesh['p99_us']:.1f} us; plain TCP: median {tcp['median_us']:.1f} us, "
          f"p99 {tcp['p99_us']:.1f} us; median ratio {ratio:.2f} (target <= 3) "
          f"{'ok' if ratio <= 3 else 'MISSED'}")
    print(f"  the framework's hand-offs alone, without network or nearby code: a page command reaching "
          f"the main thread {hops['command']['median_us']:.1f} us, an event from another thread reaching "
          f"the page {hops['event']['median_us']:.1f} us (medians)")


def broadcast():
    with Lan(BROADCAST_NODES) as lan:
        nodes = [lan.node(i + 1, f"n{i:02d}") for i in range(BROADCAST_NODES)]
        for node in nodes:
            node.start(node.name)
        for node in nodes:
            linked_at(node, BROADCAST_NODES - 1, 60)
        marks = [node.mark() for node in nodes]
        began = time.monotonic()
        for node in nodes:
            node.send("\n".join(f"say lobby {node.name} {k}" for k in range(BROADCAST_MESSAGES)))
        expected = (BROADCAST_NODES - 1) * BROADCAST_MESSAGES
        for node, mark in zip(nodes, marks):
            node.wait_count(mark, "mesh:msg", expected, 300, "for every message")
        took = time.monotonic() - began
        for node, mark in zip(nodes, marks):
            node.drain(0.2)
            got = {}
            for msg in node.since(mark, "mesh:msg"):
                got.setdefault(msg["nick"], []).append(msg["body"])
            for other in nodes:
                if other is node:
                    continue
                want = [f"{other.name} {k}" for k in range(BROADCAST_MESSAGES)]
                if got.get(other.name) != want:
                    raise LanFailure(f"{node.name} got {len(got.get(other.name, []))} messages of "
                                     f"{other.name}, not each once in order")
            if sum(len(bodies) for bodies in got.values()) != expected:
                raise LanFailure(f"{node.name} got messages it should not have")
    print(f"broadcast: {BROADCAST_NODES} nodes x {BROADCAST_MESSAGES} messages, all delivered once "
          f"in order, in {took:.2f} s ({BROADCAST_NODES * expected / took:,.0f} deliveries/s)")


def main():
    try:
        for bench in sys.argv[1:] or ["discovery", "latency", "broadcast"]:
            globals()[bench]()
            sys.stdout.flush()
    except LanFailure as failure:
        print(f"FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
