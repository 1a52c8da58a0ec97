#!/usr/bin/python3
"""A client whose address arrives late: nearby mode starts on a host of the
simulated LAN that has no address yet and gets one 4 s later, while the
other host's client runs. Measures the time from the address's appearance
until the other client lists the late one as linked, with the late one's own
dials prohibited (the procedure of desktop/tests/netns/mesh_addresses.py),
median of RUNS runs (target: at most 3 s). Prints the figure; fails only when
a run does not link."""

import os
import statistics
import sys
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("QUORL_SOURCE_DIR", Path(__file__).resolve().parents[3]))
sys.path.insert(0, str(SOURCE_DIR / "desktop" / "tests" / "support" / "mesh_node"))
sys.path.insert(0, str(SOURCE_DIR / "desktop" / "tests" / "netns"))
from mesh_addresses import late_address_link  # noqa: E402
from mesh_lan import Lan, LanFailure  # noqa: E402

RUNS = 10


def main():
    seconds = []
    try:
        with Lan(2) as lan:
            for _ in range(RUNS):
                ann, bea = lan.node(1, "ann"), lan.node(2, "bea")
                seconds.append(late_address_link(lan, ann, bea))
                for node in (ann, bea):
                    node.quit()
                lan.nodes.clear()
    except LanFailure as failure:
        print(f"FAILED: {failure}")
        return 1
    median = statistics.median(seconds)
    print(f"late address -> listed and linked on the other host: median {median:.3f} s over {RUNS} runs "
          f"(target <= 3 s) {'ok' if median <= 3 else 'MISSED'}; runs: " + " ".join(f"{s:.3f}" for s in seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
