#!/usr/bin/python3
"""Two shells in nearby mode on two hosts of a simulated LAN find each other
over mDNS, link, and exchange a message and a direct frame both ways."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "mesh_node"))
from mesh_lan import Lan, LanFailure, peers_payload, run_test  # noqa: E402


def main():
    with Lan(2) as lan:
        ann, bea = lan.node(1, "ann"), lan.node(2, "bea")
        ann.start("ann")
        bea.start("bea")
        for node in (ann, bea):
            node.value(f"join lobby,{node.name}")
        for node, other in ((ann, bea), (bea, ann)):
            expected = peers_payload((other.id, other.name, ["lobby", other.name]))
            node.wait_event("mesh:peers", lambda peers, expected=expected: peers == expected, 30,
                            f"for {other.name} to be linked with its channels")
        marks = {node.name: node.mark() for node in (ann, bea)}
        for node, other in ((ann, bea), (bea, ann)):
            node.value(f"say lobby hello from {node.name}")
            node.value(f'send_to {other.id} file.offer {{"from":"{node.name}"}}')
        for node, other in ((ann, bea), (bea, ann)):
            node.wait_count(marks[node.name], "mesh:msg", 1, 20, f"for {other.name}'s message")
            node.wait_count(marks[node.name], "mesh:frame", 1, 20, f"for {other.name}'s frame")
            [msg] = node.since(marks[node.name], "mesh:msg")
            if (msg["nick"], msg["body"], msg["chan"]) != (other.name, f"hello from {other.name}", "lobby"):
                raise LanFailure(f"{node.name} got {msg}")
            [frame] = node.since(marks[node.name], "mesh:frame")
            if frame != {"from": other.id, "nick": other.name, "t": "file.offer", "d": {"from": other.name}}:
                raise LanFailure(f"{node.name} got {frame}")
        for node in (ann, bea):
            if node.quit() != 0:
                raise LanFailure(f"{node.name} did not end cleanly")

if __name__ == "__main__":
    run_test(main)
