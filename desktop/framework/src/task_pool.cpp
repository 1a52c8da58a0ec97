#include "task_pool.h"

#include <algorithm>
#include <thread>

// Asio's fenced blocks use std::atomic_thread_fence, which GCC flags under
// ThreadSanitizer; its queues are guarded by mutexes that TSan does see.
#pragma GCC diagnostic push
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#pragma GCC diagnostic pop

#include "framework/panic.h"

namespace framework::detail {
namespace {

asio::thread_pool& task_pool() {
  // Created on first use and never destroyed: a task may hold the last
  // reference to an application, and a pool cannot join itself from one of
  // its own threads; the threads end with the process.
  static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) {
  asio::post(task_pool(), [task = std::move(task)] { guard_thread(task); });
}

}  // namespace framework::detail
