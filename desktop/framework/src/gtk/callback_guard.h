// CallbackGuard: the boundary between GLib's C callbacks and our C++ code.
//
// Every signal handler, idle function and async callback of the gtk backend
// runs its body through run(). No exception ever crosses into GLib: a Panic
// (already reported) or any other exception (reported here as a panic at the
// callback's location) is an uncaught panic on the main thread, so `on_panic`
// is called, which ends the event loop with kPanicExitCode.
//
// Threads: main thread only (GLib runs these callbacks there).
#pragma once

#include <functional>
#include <source_location>
#include <utility>

#include "framework/panic.h"

namespace framework::gtk {

class CallbackGuard {
 public:
  explicit CallbackGuard(std::function<void()> on_panic) : on_panic_(std::move(on_panic)) {}

  // Runs `body`; false when it panicked.
  bool run(const std::function<void()>& body,
           std::source_location where = std::source_location::current()) const {
    if (framework::guard_thread(body, where)) return true;
    on_panic_();
    return false;
  }

 private:
  std::function<void()> on_panic_;
};

}  // namespace framework::gtk
