#include "mesh/stop_flag.h"

namespace quorl::mesh {

void StopFlag::set() {
  {
    // Raised under the mutex so that a sleeper cannot miss the wake-up
    // between its check and its wait.
    std::lock_guard lock(mutex_);
    raised_.store(true);
  }
  changed_.notify_all();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return in_flight_.load() == 0; });
}

bool StopFlag::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return raised_.load(); });
}

void StopFlag::wake_waiters() const {
  // Taking the mutex orders this wake-up after set()'s check of the count.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

}  // namespace quorl::mesh
