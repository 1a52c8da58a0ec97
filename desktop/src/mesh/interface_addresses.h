// The machine's IPv4 interface addresses, as an mDNS announcement carries
// them, and a watch that tells when they may have changed.
//
// An address counts when its interface is up and can carry multicast (or is
// the loopback interface): the interfaces on which the embedded responder
// speaks mDNS. The watch is a routing netlink socket subscribed to IPv4
// address and link changes; it becomes readable after any of them, and the
// caller then reads the addresses again (a notification only says that
// something changed, and an overflowing socket may drop some).
//
// Errors: the system's message plus " (os error N)". Thread-safety: the
// functions keep no state; one watch is drained by one thread at a time.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "mesh/socket.h"

namespace quorl::mesh {

struct InterfaceAddress {
  int interface = 0;       // the interface's index
  std::uint32_t ipv4 = 0;  // in network byte order
  auto operator<=>(const InterfaceAddress&) const = default;
};

// Sorted, without duplicates; empty when the system cannot list them.
std::vector<InterfaceAddress> interface_ipv4_addresses();

// A non-blocking socket that becomes readable after an IPv4 address or an
// interface changed.
std::expected<Socket, std::string> watch_interface_changes();
// Reads every pending notification without blocking.
void drain_interface_changes(const Socket& watch);

}  // namespace quorl::mesh
