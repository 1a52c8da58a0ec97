/*
 * Runs a builder function on a separate thread and hands its result back through a local optional,
 * which is still empty after the join if the function did not finish.
 */
#include "lib/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "framework/error.h"
#include "framework/panic.h"
#include "framework/thread.h"

namespace quorl {

framework::Context create_context_on_thread(const std::function<framework::Context()>& build) {
  std::optional<framework::Context> context;  // written by the context thread only
  // The captured references stay valid because this function does not return before join().
  auto thread = framework::start_thread(
      "create-context", [&build, &context] { context = build(); }, kContextStackSize);
  if (!thread) {
    framework::panic("unable to create thread with 8MiB stack: " +
                     framework::os_error_text(thread.error().value()));
  }
  thread->join();
  // No lock is needed: join() orders the thread's write before this read.
  if (!context) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    std::exit(framework::kPanicExitCode);
  }
  return std::move(*context);
}

}  // namespace quorl
