// Starting the application's own threads, named or not.
//
// start_thread(name, body, stack_size) starts a thread that takes `name` (as
// the system shows it, see set_thread_name) and runs `body` under
// guard_thread: a panic or any other exception ends that thread only, and one
// that is not a panic is reported at the caller's `where`. `stack_size` is the
// thread's stack in bytes, or kSystemStack for the system's default. Whatever
// the thread needs, `body` owns; it is destroyed on the thread when it has
// run. start_detached_thread does the same for a thread nobody waits for.
//
// A thread started with kUnnamed for `name` is given no name: it keeps the one
// the system gives a new thread (on Linux, that of the thread that started
// it, normally the process's name), and a panic report calls it "<unnamed>".
//
// Errors: the system's error code when no thread can be started (too many
// threads, no memory, a stack size the system refuses); the body is then
// destroyed unrun, closing what it owns. The code, not a text, so that each
// caller keeps its own wording.
//
// Thread: the one owner of a started thread. As with std::thread, it is joined
// or detached before it goes; destroying one still joinable ends the process.
// Threads: start from any thread; a Thread is used by one thread at a time.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/c_handle.h"
#include "framework/panic.h"

namespace framework {

inline constexpr std::size_t kSystemStack = 0;
// The `name` of a thread that is to keep the system's name for it.
inline constexpr std::nullopt_t kUnnamed = std::nullopt;

class Thread;

namespace detail {
std::expected<Thread, std::error_code> start_pthread(void* (*entry)(void*), void* job,
                                                     std::size_t stack_size);
}  // namespace detail

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}
  Thread& operator=(Thread&& other) noexcept {
    if (joinable()) std::terminate();
    handle_ = std::exchange(other.handle_, std::nullopt);
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() {
    if (joinable()) std::terminate();
  }

  bool joinable() const { return handle_.has_value(); }
  void join() { pthread_join(*std::exchange(handle_, std::nullopt), nullptr); }
  void detach() { pthread_detach(*std::exchange(handle_, std::nullopt)); }

 private:
  friend std::expected<Thread, std::error_code> detail::start_pthread(void* (*)(void*), void*, std::size_t);
  explicit Thread(pthread_t handle) : handle_(handle) {}

  std::optional<pthread_t> handle_;
};

namespace detail {

template <class Body>
struct ThreadJob {
  std::optional<std::string> name;
  Body body;
  std::source_location where;
};

template <class Job>
void* run_thread_job(void* raw) {
  const std::unique_ptr<Job> job(static_cast<Job*>(raw));
  // An unnamed thread keeps the system's name, which even an empty one would replace.
  if (job->name) set_thread_name(*job->name);
  guard_thread([&job] { job->body(); }, job->where);
  return nullptr;
}

inline std::expected<Thread, std::error_code> start_pthread(void* (*entry)(void*), void* job,
                                                            std::size_t stack_size) {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
  const CHandle<pthread_attr_t, pthread_attr_destroy> owned_attributes(&attributes);
  if (stack_size != kSystemStack) error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t handle;
  if (error == 0) error = pthread_create(&handle, &attributes, entry, job);
  if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
  return Thread(handle);
}

}  // namespace detail

template <class Body>
std::expected<Thread, std::error_code> start_thread(
    std::optional<std::string_view> name, Body body, std::size_t stack_size = kSystemStack,
    std::source_location where = std::source_location::current()) {
  using Job = detail::ThreadJob<Body>;
  auto job = std::make_unique<Job>(Job{std::optional<std::string>(name), std::move(body), where});
  auto thread = detail::start_pthread(&detail::run_thread_job<Job>, job.get(), stack_size);
  if (thread) job.release();  // the thread owns it now
  return thread;
}

template <class Body>
std::expected<void, std::error_code> start_detached_thread(
    std::optional<std::string_view> name, Body body, std::size_t stack_size = kSystemStack,
    std::source_location where = std::source_location::current()) {
  auto thread = start_thread(name, std::move(body), stack_size, where);
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

}  // namespace framework
