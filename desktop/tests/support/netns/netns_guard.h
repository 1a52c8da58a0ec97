// Refuses to go on outside a named network namespace (one that `ip netns add`
// made, as the netns tests do).
//
// Nearby mode multicasts mDNS on every interface it sees; in the machine's own
// network namespace that would reach the real network. Every program that
// starts the real responder in a test calls require_private_network_namespace()
// first.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

inline bool in_named_network_namespace() {
  struct stat own {};
  if (stat("/proc/self/ns/net", &own) != 0) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
    struct stat named {};
    if (stat(entry.path().c_str(), &named) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev) {
      return true;
    }
  }
  return false;
}

inline void require_private_network_namespace() {
  if (in_named_network_namespace()) return;
  std::fputs("refusing to run: not inside a network namespace created for the test\n", stderr);
  std::exit(2);
}
