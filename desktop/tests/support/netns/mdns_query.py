#!/usr/bin/python3
"""One mDNS question, asked from another host the way a plain DNS client asks
it: a query from a port other than 5353 gets its answer by unicast (RFC 6762,
section 6.7). The packets are built and read here, with nothing of the
responder under test, so a test sees the records exactly as they are on the
wire, in their order.

    mdns_query.py SOURCE NAME TYPE    TYPE is A or TXT; SOURCE is this host's
                                      address on the LAN; prints the answer's
                                      records of NAME and TYPE as a JSON list
                                      (dotted addresses, or TXT strings), []
                                      when no answer came within 1 s

    ask(namespace, source, name, rtype)   the same from a test, run inside
                                          the namespace
"""

import json
import random
import socket
import struct
import subprocess
import sys

MDNS = ("224.0.0.251", 5353)
TYPES = {"A": 1, "TXT": 16}
CLASS_IN = 1


def encode_name(name):
    labels = [label.encode() for label in name.rstrip(".").split(".")]
    return b"".join(bytes([len(label)]) + label for label in labels) + b"\0"


def read_name(packet, offset):
    """The name at `offset` (following compression pointers) and the offset after it."""
    labels, end = [], None
    while True:
        length = packet[offset]
        if length & 0xC0 == 0xC0:
            end = end if end is not None else offset + 2
            offset = ((length & 0x3F) << 8) | packet[offset + 1]
        elif length == 0:
            return ".".join(labels), end if end is not None else offset + 1
        else:
            labels.append(packet[offset + 1:offset + 1 + length].decode(errors="replace"))
            offset += 1 + length


def read_records(packet):
    """(name, type, rdata) of every answer, authority and additional record, in order."""
    _, _, questions, *counts = struct.unpack_from("!6H", packet)
    offset = 12
    for _ in range(questions):
        offset = read_name(packet, offset)[1] + 4
    records = []
    for _ in range(sum(counts)):
        name, offset = read_name(packet, offset)
        rtype, _, _, length = struct.unpack_from("!HHIH", packet, offset)
        offset += 10
        records.append((name, rtype, packet[offset:offset + length]))
        offset += length
    return records


def txt_strings(rdata):
    strings, offset = [], 0
    while offset < len(rdata):
        length = rdata[offset]
        strings.append(rdata[offset + 1:offset + 1 + length].decode(errors="replace"))
        offset += 1 + length
    return strings


def query(source, name, rtype, timeout=1.0):
    ident = random.randrange(1, 0x10000)
    packet = struct.pack("!6H", ident, 0, 1, 0, 0, 0) + encode_name(name) + struct.pack("!HH", TYPES[rtype], CLASS_IN)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((source, 0))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
        sock.settimeout(timeout)
        sock.sendto(packet, MDNS)
        try:
            while True:
                answer = sock.recv(9000)
                if len(answer) >= 12 and struct.unpack_from("!H", answer)[0] == ident:
                    break
        except socket.timeout:
            return []
    wanted = name.rstrip(".").lower()
    found = []
    for record_name, record_type, rdata in read_records(answer):
        if record_name.lower() != wanted or record_type != TYPES[rtype]:
            continue
        found.extend(txt_strings(rdata) if rtype == "TXT" else [socket.inet_ntoa(rdata)])
    return found


def ask(namespace, source, name, rtype):
    out = subprocess.run(["ip", "netns", "exec", namespace, sys.executable, __file__, source, name, rtype],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


if __name__ == "__main__":
    print(json.dumps(query(*sys.argv[1:4])))
