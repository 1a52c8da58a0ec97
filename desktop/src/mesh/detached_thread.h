// Starting the named threads of nearby mode.
//
// The thread carries the given name (as the system shows it) and runs `body`
// under framework::guard_thread: a panic or exception ends that thread only.
// Whatever the thread needs, `body` owns. When no thread can be started the
// body is destroyed unrun (closing what it owns).
//
// start_detached_thread: nobody waits for the thread; false when none started.
// start_named_thread: the thread for its starter to join; nullopt when none.
#pragma once

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/panic.h"

namespace quorl::mesh {

template <class Body>
std::optional<std::thread> start_named_thread(const char* name, Body body) {
  try {
    return std::thread([name, body = std::move(body)]() mutable {
      framework::set_thread_name(name);
      framework::guard_thread([&] { body(); });
    });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

template <class Body>
bool start_detached_thread(const char* name, Body body) {
  auto thread = start_named_thread(name, std::move(body));
  if (thread) thread->detach();
  return thread.has_value();
}

}  // namespace quorl::mesh
