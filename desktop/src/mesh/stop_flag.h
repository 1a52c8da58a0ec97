// StopFlag: the stop flag of one nearby instance, which also fences off the
// instance's events.
//
// set() raises the flag once for good. It returns only when every action that
// unless_set() was running has finished, and every unless_set() that begins
// afterwards skips its action: the instance emits its events through
// unless_set(), so once set() has returned the instance emits nothing more.
// wait_for() sleeps until the flag is raised or the time is up, so a thread
// that sleeps between its checks notices a stop at once.
//
// An action run through unless_set() must not block or call set() (emitting
// only queues the event for the main thread). No lock of the flag is held
// while an action runs: set() waits on the count of actions in flight.
//
// Thread-safety: thread-safe; the flag is read without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorl::mesh {

class StopFlag {
 public:
  explicit operator bool() const { return raised_.load(); }

  void set();
  // True when the flag was raised before `timeout` ran out.
  bool wait_for(std::chrono::milliseconds timeout) const;

  // Runs `action` unless the flag is raised; set() waits for it to finish.
  template <class Action>
  void unless_set(Action&& action) const {
    in_flight_.fetch_add(1);
    // Both are sequentially consistent: when this load still sees the flag
    // lowered, set() sees this action counted and waits for it.
    if (!raised_.load()) action();
    if (in_flight_.fetch_sub(1) == 1 && raised_.load()) wake_waiters();
  }

 private:
  void wake_waiters() const;

  std::atomic<bool> raised_{false};
  mutable std::atomic<int> in_flight_{0};  // actions of unless_set() running
  mutable std::mutex mutex_;               // for the waits on changed_ only
  mutable std::condition_variable changed_;
};

}  // namespace quorl::mesh
