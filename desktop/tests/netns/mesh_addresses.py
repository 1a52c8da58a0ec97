#!/usr/bin/python3
"""A shell's announcement follows the machine's IPv4 addresses while nearby
mode runs.

ann's host starts without an address and gets one 4 s after ann started;
ann cannot dial bea (its route to bea's listener is prohibited), so only
bea's dial, to the address that ann's announcement gives, can link the two.
A second address that comes is published and withdrawn again when it goes,
as a third host sees in the answers to its address question; a burst of
changes leaves no descriptor behind; an interface that goes down and up
again stops nothing, and both shells end cleanly."""

import os
import subprocess
import sys
import time
from pathlib import Path

TESTS = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TESTS / "support" / "mesh_node"))
sys.path.insert(0, str(TESTS / "support" / "netns"))
from mdns_query import ask  # noqa: E402
from mesh_lan import Lan, LanFailure, peers_payload, run_test  # noqa: E402

ADDRESS_DELAY = 4.0   # seconds from ann's start until its host has an address
SECOND_ADDRESS = "198.51.100.11/24"
CHANGES = 20          # a second address added and removed this many times


def ip(namespace, command):
    subprocess.run(["ip", "-n", namespace, *command.split()], check=True)


def listening_port(namespace):
    """The one TCP port listening in `namespace` (a node's link listener)."""
    out = subprocess.run(["ip", "netns", "exec", namespace, "ss", "-Hltn"],
                         check=True, capture_output=True, text=True).stdout
    [port] = {line.split()[3].rsplit(":", 1)[1] for line in out.splitlines()}
    return port


def descriptors(node):
    return len(os.listdir(f"/proc/{node.process.pid}/fd"))


def late_address_link(lan, ann, bea):
    """Starts ann on a host without an address, which gets lan.address(1) 4 s
    later; answers the seconds from the address's appearance until bea lists
    ann as linked. ann cannot dial bea meanwhile."""
    ip(lan.host(1), "addr flush dev eth0")
    bea.start(bea.name)
    no_dial = f"to {lan.address(2)} ipproto tcp dport {listening_port(lan.host(2))} prohibit"
    ip(lan.host(1), f"rule add {no_dial}")
    started = time.monotonic()
    ann.start(ann.name)
    time.sleep(max(0.0, started + ADDRESS_DELAY - time.monotonic()))
    ip(lan.host(1), f"addr add {lan.address(1)}/24 dev eth0")
    appeared = time.monotonic()
    bea.wait_event("mesh:peers", lambda peers: peers == peers_payload((ann.id, ann.name, [])), 30,
                   f"for {ann.name} to be linked after its address appeared")
    took = time.monotonic() - appeared
    ip(lan.host(1), f"rule del {no_dial}")
    return took


def main():
    with Lan(3) as lan:
        ann, bea = lan.node(1, "ann"), lan.node(2, "bea")
        took = late_address_link(lan, ann, bea)
        print(f"bea listed and linked ann {took:.2f} s after ann's address appeared")
        ann.wait_event("mesh:peers", lambda peers: peers == peers_payload((bea.id, "bea", [])), 10,
                       "for bea to be linked")

        host_name = f"{ann.id}.local"

        def addresses_until(expected, what):
            deadline = time.monotonic() + 15
            while (seen := set(ask(lan.host(3), lan.address(3), host_name, "A"))) != expected:
                if time.monotonic() > deadline:
                    raise LanFailure(f"timed out waiting for {what}: {host_name} answers {sorted(seen)}")
                time.sleep(0.2)

        only_first = {lan.address(1)}
        both = only_first | {SECOND_ADDRESS.split("/")[0]}
        addresses_until(only_first, "ann's address")
        ip(lan.host(1), f"addr add {SECOND_ADDRESS} dev eth0")
        addresses_until(both, "the second address to be published")
        ip(lan.host(1), f"addr del {SECOND_ADDRESS} dev eth0")
        addresses_until(only_first, "the second address to be withdrawn")

        before = descriptors(ann)
        for _ in range(CHANGES):
            ip(lan.host(1), f"addr add {SECOND_ADDRESS} dev eth0")
            ip(lan.host(1), f"addr del {SECOND_ADDRESS} dev eth0")
        addresses_until(only_first, "the addresses to settle after a burst of changes")
        if descriptors(ann) != before:
            raise LanFailure(f"ann held {before} descriptors before the changes and {descriptors(ann)} after")

        ip(lan.host(1), "link set eth0 down")
        ann.value("peers")  # commands still answer
        ip(lan.host(1), "link set eth0 up")
        addresses_until(only_first, "ann's address once its interface is up again")

        for node in (ann, bea):
            if node.quit() != 0:
                raise LanFailure(f"{node.name} did not end cleanly")


if __name__ == "__main__":
    run_test(main)
