"""Memory of a running process and of its process tree, read from /proc.

PSS (proportional set size) charges each resident page to the processes that
map it in equal parts, so the PSS of a process tree adds up to what the tree
costs the machine. RSS counts every page resident in the process, and its
peak (VmHWM) can be started again from now, to see the most a step used. All
figures are in KiB. A process of the tree that ends while it is read is left
out."""

import re
from collections import Counter
from pathlib import Path

MAPPING_HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ ")


def pss_kib(pid):
    """The process's PSS in KiB."""
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    raise OSError(f"no Pss in /proc/{pid}/smaps_rollup")


def process_tree(pid):
    """`pid` and every descendant of it."""
    tree = [pid]
    for task in Path(f"/proc/{pid}/task").iterdir():
        for child in (task / "children").read_text().split():
            tree.extend(process_tree(int(child)))
    return tree


def status_kib(pid, key):
    """One figure of /proc/<pid>/status in KiB: "VmRSS" (resident now),
    "VmHWM" (the most resident since the start or since reset_peak)."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(f"{key}:"):
            return int(line.split()[1])
    raise OSError(f"no {key} in /proc/{pid}/status")


def reset_peak(pid):
    """Makes the process's VmHWM start again from what is resident now."""
    Path(f"/proc/{pid}/clear_refs").write_text("5")


def memory(pid):
    """(PSS of the process, PSS of its whole tree), in KiB."""
    tree = 0
    for member in process_tree(pid):
        try:
            tree += pss_kib(member)
        except OSError:
            pass  # a helper process that just ended
    return pss_kib(pid), tree


def mapping_name(header):
    """What a mapping holds: its file's name, or the kernel's name for it
    ("[heap]", "[stack]"), or "[anonymous]"."""
    fields = header.split(maxsplit=5)
    if len(fields) < 6:
        return "[anonymous]"
    name = fields[5].strip()
    if name.startswith("/memfd:") or name.startswith("/SYSV"):
        return "[shared memory]"
    if name.startswith("[stack"):
        return "[stack]"
    if name.startswith("["):
        return name
    return Path(name).name


def by_mapping(pid, measure="Pss"):
    """One measure of smaps ("Pss", "Rss", ...) of the process in KiB, by what
    its mappings hold (see mapping_name)."""
    totals = Counter()
    name = None
    key = f"{measure}:"
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        if MAPPING_HEADER.match(line):
            name = mapping_name(line)
        elif line.startswith(key) and name is not None:
            totals[name] += int(line.split()[1])
    return totals


def thread_names(pid):
    """The names of the process's threads."""
    names = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            names.append((task / "comm").read_text().strip())
        except OSError:
            pass  # a thread that just ended
    return names
