// Starting the named, detached threads of nearby mode.
//
// The thread carries the given name (as the system shows it) and runs `body`
// under framework::guard_thread: a panic or exception ends that thread only.
// Nobody waits for the thread; whatever it needs, `body` owns. When no thread
// can be started the body is destroyed unrun (closing what it owns) and the
// answer is false.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "framework/panic.h"

namespace quorl::mesh {

template <class Body>
bool start_detached_thread(const char* name, Body body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      framework::set_thread_name(name);
      framework::guard_thread([&] { body(); });
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quorl::mesh
