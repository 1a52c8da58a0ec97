/*
 * Reports a panic through one process-wide hook and then unwinds the thread with a Panic
 * exception. panic() reports before it throws, so guard_thread() swallows a Panic silently and
 * reports only other exceptions itself. A thread-local flag marks a thread that is inside the
 * hook, which turns a second panic there into an abort.
 */
#include "framework/panic.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace framework {
namespace {

constexpr const char* kNonTextPayload = "<non-string panic payload>";

// The name given through set_thread_name; threads that were never named are
// shown as the main thread or "<unnamed>".
thread_local std::string t_thread_name;
// Set while this thread runs the hook chain: a panic inside a hook aborts.
thread_local bool t_reporting = false;

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  // On Linux the main thread's id equals the process id.
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  return "<unnamed>";
}

void default_hook(const PanicInfo& info) {
  std::string text = fmt::format("thread '{}' panicked at {}:{}:{}:\n{}\n", current_thread_name(), info.file,
                                 info.line, info.column, info.text.value_or(kNonTextPayload));
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

struct HookSlot {
  std::mutex mutex;
  PanicHook hook = default_hook;  // guarded by mutex
};

// Built on first use, so a panic during static initialisation already finds the default hook.
HookSlot& hook_slot() {
  static HookSlot slot;
  return slot;
}

PanicInfo info_at(const std::source_location& where, std::optional<std::string> text) {
  return PanicInfo{where.file_name(), static_cast<unsigned>(where.line()),
                   static_cast<unsigned>(where.column()), std::move(text)};
}

}  // namespace

PanicHook take_hook() {
  std::lock_guard lock(hook_slot().mutex);
  return std::exchange(hook_slot().hook, default_hook);
}

void set_hook(PanicHook hook) {
  std::lock_guard lock(hook_slot().mutex);
  // An empty hook puts the default back, so the slot always holds something callable.
  hook_slot().hook = hook ? std::move(hook) : default_hook;
}

void report_panic(const PanicInfo& info) {
  if (t_reporting) {
    std::fputs("thread panicked while processing a panic; aborting\n", stderr);
    std::abort();
  }
  // The hook is copied and then called without the lock, so it may itself call set_hook() or
  // take_hook() without deadlock. Several threads can report at once, so a hook must cope with
  // concurrent calls.
  PanicHook hook;
  {
    std::lock_guard lock(hook_slot().mutex);
    hook = hook_slot().hook;
  }
  t_reporting = true;
  try {
    hook(info);
  } catch (...) {
    std::fputs("thread panicked while processing a panic; aborting\n", stderr);
    std::abort();
  }
  t_reporting = false;
}

const char* Panic::what() const noexcept { return info_.text ? info_.text->c_str() : kNonTextPayload; }

void panic(std::string text, std::source_location where) {
  PanicInfo info = info_at(where, std::move(text));
  report_panic(info);
  throw Panic(std::move(info));
}

bool guard_thread(const std::function<void()>& body, std::source_location where) {
  try {
    body();
    return true;
  } catch (const Panic&) {
    // Already reported where it was raised.
  } catch (const std::exception& error) {
    report_panic(info_at(where, std::string(error.what())));
  } catch (...) {
    report_panic(info_at(where, std::nullopt));
  }
  return false;
}

void set_thread_name(std::string_view name) {
  t_thread_name = name;
  // The kernel keeps at most 15 bytes plus the terminator.
  std::string shown(name.substr(0, 15));
  // A longer name would be refused with ERANGE and the thread would keep its old one; panic
  // reports still show the full name from t_thread_name.
  pthread_setname_np(pthread_self(), shown.c_str());
}

}  // namespace framework
