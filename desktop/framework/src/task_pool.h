// The asynchronous task pool: one per process, at least 4 threads, so that a
// task that blocks for minutes never starves the others. A task that panics
// (or throws) ends alone, reported through the panic hook; the pool goes on.
// Thread-safe.
#pragma once

#include <functional>

namespace framework::detail {

void spawn_task(std::function<void()> task);

}  // namespace framework::detail
