// Running work on the main loop from any thread.
//
// add_idle_task(task) runs `task` once on the main loop (GLib's default main
// context), soon and never inline, even when called there; tasks added from
// one thread run in the order added, after those already queued. A task still
// queued when the loop has gone is destroyed unrun. `task` must not throw:
// whoever adds one runs its work through a CallbackGuard.
//
// Threads: any thread.
#pragma once

#include <functional>

namespace framework::gtk {

void add_idle_task(std::function<void()> task);

}  // namespace framework::gtk
