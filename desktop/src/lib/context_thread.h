// The thread that creates the application context.
//
// The context builder expands large constant tables, so it runs on a thread
// of its own, named "create-context", with a stack of kContextStackSize
// (8 MiB) instead of the main thread's, and the main thread waits for it.
// create_context_on_thread(build) runs `build` there and answers the context
// it made.
//
// Failures end the start: a thread that cannot be started panics with
// "unable to create thread with 8MiB stack: " and the system's error; a
// `build` that panics (the panic hook has reported it) ends the process with
// exit code 101 after one line on standard error, before any window opens.
//
// Threads: call on the main thread; blocks until the context thread has ended.
#pragma once

#include <cstddef>
#include <functional>

#include "framework/context.h"

namespace quorl {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

framework::Context create_context_on_thread(const std::function<framework::Context()>& build);

}  // namespace quorl
