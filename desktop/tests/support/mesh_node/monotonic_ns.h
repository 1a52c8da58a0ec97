// The monotonic clock in nanoseconds. Every network namespace of the machine
// shares it, so stamps taken by nodes on different hosts of a simulated LAN
// compare directly.
#pragma once

#include <chrono>
#include <cstdint>

inline std::int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
