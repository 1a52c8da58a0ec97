// Panics: unrecoverable faults that end the thread they happen on.
//
// panic(text) reports through the process-wide hook chain on the calling
// thread, then throws a Panic. Every thread entry the application starts runs
// its body through guard_thread, which catches a Panic (or any other exception,
// reported as a panic) and ends that thread only. An uncaught panic on the main
// thread ends the process with exit code kPanicExitCode.
//
// Thread-safety: take_hook/set_hook are meant for start-up; report and panic may
// be called from any thread at any time.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace framework {

inline constexpr int kPanicExitCode = 101;

struct PanicInfo {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  // The panic's text, or nullopt for a payload that is not text.
  std::optional<std::string> text;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Removes and returns the installed hook (at first the default, which prints
// "thread '<name>' panicked at file:line:col:\n<text>" to stderr).
PanicHook take_hook();
void set_hook(PanicHook hook);

// Calls the installed hook with info.
void report_panic(const PanicInfo& info);

class Panic : public std::exception {
 public:
  explicit Panic(PanicInfo info) : info_(std::move(info)) {}
  const PanicInfo& info() const { return info_; }
  const char* what() const noexcept override;

 private:
  PanicInfo info_;
};

// Reports the panic through the hook chain, then throws Panic.
[[noreturn]] void panic(std::string text, std::source_location where = std::source_location::current());

// Runs body; a Panic ends here (already reported), any other exception is
// reported as a panic at `where` first. Returns false when body panicked.
bool guard_thread(const std::function<void()>& body,
                  std::source_location where = std::source_location::current());

// Sets the calling thread's name as the system shows it (at most 15 bytes).
void set_thread_name(std::string_view name);

}  // namespace framework
