// AppHandle: a cheap, copyable, thread-safe reference to the running
// application. Calls from other threads are queued to the main thread; a
// failed delivery of an event (one too large for a page included) is dropped
// silently.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/context.h"
#include "framework/json.h"
#include "framework/window.h"

namespace framework {

namespace detail {
class AppCore;
}

// The largest event a page receives: its message, as desktop/framework/IPC.md
// writes it, holds at most this many bytes. A larger one reaches no page (a
// page's own emit of one is refused), and a page that stops asking for events
// holds at most this much of them.
inline constexpr std::size_t kMaxPageEventBytes = 16 * 1024 * 1024;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core);

  // To every window and webview that listens for `event`.
  void emit(std::string_view event, const Json& payload) const;
  // To every window and webview labelled `label` that listens for `event`.
  void emit_to(std::string_view label, std::string_view event, const Json& payload) const;
  // Ends the event loop; the process exits with `code`.
  void exit(int code) const;
  std::optional<WindowHandle> window(std::string_view label) const;
  const Context& context() const;
  const Config& config() const { return context().config; }
  // Runs `task` on the asynchronous task pool (at least 4 threads). A task that
  // panics ends alone; the pool goes on.
  void spawn(std::function<void()> task) const;

 private:
  std::shared_ptr<detail::AppCore> core_;
};

inline AppHandle WindowHandle::app_handle() const { return AppHandle(core_); }

}  // namespace framework
