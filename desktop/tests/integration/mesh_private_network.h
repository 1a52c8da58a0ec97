// A network namespace of the test's own for tests that run nearby mode with
// its real mDNS responder: nearby mode multicasts on every interface it sees,
// which must never reach the machine's own network.
//
// PrivateNetwork creates a named namespace holding loopback and an empty
// bridge with 192.0.2.10/24 (the responder needs one multicast interface),
// moves the calling thread into it, and on destruction moves the thread back
// and deletes the namespace. Threads started from the calling thread while it
// is inside (the test application's loop, nearby mode's threads) stay in it.
// Needs root; the test fails when the namespace cannot be made.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../support/netns/netns_guard.h"

namespace quorl::mesh::testing {

class PrivateNetwork {
 public:
  PrivateNetwork() {
    static std::atomic<int> count{0};
    name_ = "qmesh" + std::to_string(::getpid()) + "-" + std::to_string(count++);
    original_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string in = "ip -n " + name_ + " ";
    if (!run("ip netns add " + name_) || !run(in + "link set lo up") ||
        !run(in + "link add br0 type bridge") || !run(in + "addr add 192.0.2.10/24 dev br0") ||
        !run(in + "link set br0 up"))
      return;
    const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = target >= 0 && ::setns(target, CLONE_NEWNET) == 0 && in_named_network_namespace();
    if (target >= 0) ::close(target);
  }

  ~PrivateNetwork() {
    if (original_ >= 0) {
      ::setns(original_, CLONE_NEWNET);
      ::close(original_);
    }
    run("ip netns del " + name_ + " 2>/dev/null");
  }

  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  // False when the namespace could not be made or entered: then nothing that
  // starts the responder may run.
  bool entered() const { return entered_; }

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  std::string name_;
  int original_ = -1;
  bool entered_ = false;
};

}  // namespace quorl::mesh::testing
