/*
 * Lists the machine's IPv4 interface addresses and opens a netlink socket that signals when they
 * may have changed. The notices serve only as a prompt: their content is discarded and the list is
 * read afresh. Draining before reading matters, as a change that arrives later then leaves the
 * socket readable again.
 */
#include "mesh/interface_addresses.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "framework/error.h"

namespace quorl::mesh {

std::vector<InterfaceAddress> interface_ipv4_addresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  // A failed query looks the same to the caller as a machine without addresses.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    // Loopback is accepted on its own flag because it often lacks IFF_MULTICAST on Linux.
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & (IFF_MULTICAST | IFF_LOOPBACK))) continue;
    const unsigned index = if_nametoindex(i->ifa_name);
    if (index == 0) continue;  // the interface has gone since the listing
    out.push_back({.interface = static_cast<int>(index),
                   .ipv4 = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr});
  }
  freeifaddrs(list);
  std::ranges::sort(out);
  // unique drops only adjacent equals, hence the sort before it.
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

std::expected<Socket, std::string> watch_interface_changes() {
  Socket watch(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (watch.fd() < 0) return std::unexpected(framework::os_error_text(errno));
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  // Link notices are needed too, since the listing depends on interface flags such as IFF_UP.
  groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
  if (::bind(watch.fd(), reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
    return std::unexpected(framework::os_error_text(errno));
  }
  return watch;
}

void drain_interface_changes(const Socket& watch) {
  std::array<char, 8192> buffer;
  // Stops when nothing is pending; an overflow (ENOBUFS) is only one more
  // reason to read the addresses again, which the caller does anyway.
  for (;;) {
    const ssize_t got = ::recv(watch.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got > 0 || (got < 0 && (errno == ENOBUFS || errno == EINTR))) continue;
    return;
  }
}

}  // namespace quorl::mesh
