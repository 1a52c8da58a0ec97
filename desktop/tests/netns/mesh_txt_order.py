#!/usr/bin/python3
"""A shell's announcement as another host receives it: the TXT strings go out
as id, nick, chans, in that order, at the first registration and after a
renewal that carries a changed channel list."""

import sys
import time
from pathlib import Path

TESTS = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TESTS / "support" / "mesh_node"))
sys.path.insert(0, str(TESTS / "support" / "netns"))
from mdns_query import ask  # noqa: E402
from mesh_lan import Lan, LanFailure, run_test  # noqa: E402


def txt_until(lan, name, accept, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        strings = ask(lan.host(2), lan.address(2), name, "TXT")
        if accept(strings):
            return strings
        time.sleep(0.2)
    raise LanFailure(f"timed out after {timeout} s waiting for {what}; last answer {strings}")


def main():
    with Lan(2) as lan:
        ann = lan.node(1, "ann")
        ann.start("ann")
        name = f"{ann.id}._quorl._tcp.local"
        first = txt_until(lan, name, bool, 15, "an answer to the TXT question")
        if first != [f"id={ann.id}", "nick=ann", "chans="]:
            raise LanFailure(f"the first announcement carries {first}")
        ann.value("join lobby,dev")
        renewed = txt_until(lan, name, lambda strings: "chans=lobby,dev" in strings, 15,
                            "the renewal with the joined channels")
        if renewed != [f"id={ann.id}", "nick=ann", "chans=lobby,dev"]:
            raise LanFailure(f"the renewed announcement carries {renewed}")
        if ann.quit() != 0:
            raise LanFailure("ann did not end cleanly")


if __name__ == "__main__":
    run_test(main)
