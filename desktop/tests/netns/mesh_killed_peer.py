#!/usr/bin/python3
"""A peer killed with SIGKILL leaves the table of the peer it was linked to.

Its link ends at once (mesh:peers goes out without it) and its entry stays,
unlinked, while discovery still resolves its service: the responder answers
the browse renewed every 8 s from its cache until the dead service's records
expire (their lifetime is 120 s). From then on nothing confirms the peer and
the next prune pass after 16 s removes the entry. Bounded, not timed."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support" / "mesh_node"))
from mesh_lan import Lan, LanFailure, run_test  # noqa: E402

LIMIT = 200  # record lifetime, a prune period and the prune age, with room


def send_to_answer(node, peer_id):
    reply = node.command(f"send_to {peer_id} probe null")
    return "delivered" if reply["ok"] else reply["error"]


def main():
    with Lan(2) as lan:
        ann, bea = lan.node(1, "ann"), lan.node(2, "bea")
        ann.start("ann")
        bea.start("bea")
        ann.wait_event("mesh:peers", lambda peers: [p["id"] for p in peers] == [bea.id], 30, "for bea")
        time.sleep(5)  # bea's announcement has settled in ann's responder
        bea.kill()
        ann.wait_event("mesh:peers", lambda peers: peers == [], 10, "for bea to drop out")
        ended = time.monotonic()
        while (answer := send_to_answer(ann, bea.id)) == "no link to that peer":
            if time.monotonic() - ended > LIMIT:
                raise LanFailure(f"ann still holds bea's entry {LIMIT} s after its link ended")
            time.sleep(1)
        if answer != "no such peer":
            raise LanFailure(f"ann answered {answer!r} for bea")
        print(f"bea's entry went {time.monotonic() - ended:.0f} s after its link ended", flush=True)
        if ann.quit() != 0:
            raise LanFailure("ann did not end cleanly")


if __name__ == "__main__":
    run_test(main)
