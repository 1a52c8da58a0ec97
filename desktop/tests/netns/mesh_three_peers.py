#!/usr/bin/python3
"""Three shells in nearby mode on three hosts of a simulated LAN.

They find and link each other with the right nicks and channels; messages
and passed-through frames arrive once each, in order per link. A peer killed
with SIGKILL drops out of mesh:peers when its links end and stays in the
others' tables unlinked (mesh_killed_peer.py waits for it to go); restarted
with a new nick it comes back under a new id."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "mesh_node"))
from mesh_lan import Lan, LanFailure, peers_payload, run_test  # noqa: E402

NICKS = ["ann", "bea", "cy"]
MESSAGES = 5
FRAMES = 3
ANNOUNCEMENT_RENEWAL = 5  # seconds


def expect(condition, text):
    if not condition:
        raise LanFailure(text)


def peers_seen_by(index, ids, nicks, chans):
    return peers_payload(*[(ids[j], nicks[j], chans[j]) for j in range(len(ids)) if j != index])


def wait_until_linked(nodes, marks, ids, nicks, chans, timeout, compare=lambda peer: peer):
    """Waits until each node's mesh:peers shows the others, as `compare` sees them."""
    deadline = time.monotonic() + timeout
    for i, node in enumerate(nodes):
        expected = [compare(peer) for peer in peers_seen_by(i, ids, nicks, chans)]
        node.wait_event("mesh:peers", lambda peers, expected=expected: [compare(p) for p in peers] == expected,
                        max(0.0, deadline - time.monotonic()), f"for the peers {expected}", marks[i])


def check_traffic(nodes, ids):
    marks = [node.mark() for node in nodes]
    for k in range(MESSAGES):
        for i, node in enumerate(nodes):
            node.value(f"say lobby {NICKS[i]} says {k}")
            for j, other in enumerate(ids):
                if j != i and k < FRAMES:
                    node.value(f'send_to {other} file.chunk {{"n":{k},"from":"{NICKS[i]}"}}')
    for i, node in enumerate(nodes):
        others = len(nodes) - 1
        node.wait_count(marks[i], "mesh:msg", others * MESSAGES, 10, "for the messages")
        node.wait_count(marks[i], "mesh:frame", others * FRAMES, 10, "for the frames")
    for i, node in enumerate(nodes):
        node.drain(0.5)  # anything delivered twice would show up here
        messages = node.since(marks[i], "mesh:msg")
        frames = node.since(marks[i], "mesh:frame")
        for j, nick in enumerate(NICKS):
            if j == i:
                continue
            bodies = [m["body"] for m in messages if m["nick"] == nick]
            expect(bodies == [f"{nick} says {k}" for k in range(MESSAGES)],
                   f"{NICKS[i]} got from {nick}: {bodies}")
            chunks = [f["d"] for f in frames if f["from"] == ids[j]]
            expect(chunks == [{"from": nick, "n": k} for k in range(FRAMES)] and
                   all(f["nick"] == nick and f["t"] == "file.chunk" for f in frames if f["from"] == ids[j]),
                   f"{NICKS[i]} got frames from {nick}: {chunks}")
        expect(len(messages) == (len(nodes) - 1) * MESSAGES and len(frames) == (len(nodes) - 1) * FRAMES,
               f"{NICKS[i]} got {len(messages)} messages and {len(frames)} frames")


def send_to_answer(node, peer_id):
    reply = node.command(f"send_to {peer_id} probe null")
    return "delivered" if reply["ok"] else reply["error"]


def main():
    with Lan(3) as lan:
        nodes = [lan.node(i + 1, nick) for i, nick in enumerate(NICKS)]
        marks = [0, 0, 0]
        ids = [node.start(nick) for node, nick in zip(nodes, NICKS)]
        chans = [["lobby", nick] for nick in NICKS]
        for node, names in zip(nodes, chans):
            node.value("join " + ",".join(names))
        wait_until_linked(nodes, marks, ids, NICKS, chans, 3, compare=lambda peer: (peer["id"], peer["nick"]))
        # The joined channels travel in the hi frames, but an announcement made
        # before the join can be resolved after them and put the empty list
        # back (the last writer wins) until it is renewed, at most 5 s later.
        wait_until_linked(nodes, marks, ids, NICKS, chans, ANNOUNCEMENT_RENEWAL + 3)

        check_traffic(nodes, ids)

        # cy is killed: the kernel closes its connections, so the others'
        # links end at once; its entry stays, unlinked.
        nodes[2].kill()
        survivors = nodes[:2]
        for i, node in enumerate(survivors):
            expected = peers_seen_by(i, ids[:2], NICKS[:2], chans[:2])
            node.wait_event("mesh:peers", lambda peers, expected=expected: peers == expected, 10,
                            "for cy to drop out")
            answer = send_to_answer(node, ids[2])
            expect(answer == "no link to that peer", f"{NICKS[i]} right after cy's links ended: {answer}")

        # Back with a new nick: a new id, linked again by both.
        reborn = lan.node(3, "cyd")
        marks = [node.mark() for node in survivors] + [0]
        nicks = NICKS[:2] + ["cyd"]
        ids[2] = reborn.start("cyd")
        reborn.value("join lobby,cyd")
        chans[2] = ["lobby", "cyd"]
        wait_until_linked(survivors + [reborn], marks, ids, nicks, chans, 10)
        mark = nodes[0].mark()
        reborn.value("say lobby back again")
        nodes[0].wait_count(mark, "mesh:msg", 1, 5, "for cyd's message")
        expect(nodes[0].since(mark, "mesh:msg")[0]["nick"] == "cyd", "the message is not cyd's")
        for node in survivors + [reborn]:
            expect(node.quit() == 0, f"{node.name} did not end cleanly")


if __name__ == "__main__":
    run_test(main)
