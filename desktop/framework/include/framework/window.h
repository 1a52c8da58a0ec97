// Window events and a handle to one window, as the shell sees them.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace framework {

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized, ScaleFactorChanged };
  Kind kind;
};

namespace detail {
class AppCore;
}

class AppHandle;

// A reference to a window by label. Operations may be called from any thread;
// off the main thread they wait for the main thread to carry them out. A
// window that no longer exists answers an error.
class WindowHandle {
 public:
  WindowHandle(std::shared_ptr<detail::AppCore> core, std::string label);
  const std::string& label() const { return label_; }
  // The application that holds the window (defined in framework/app_handle.h).
  AppHandle app_handle() const;

  std::expected<bool, std::string> is_minimized() const;
  std::expected<void, std::string> unminimize() const;
  std::expected<void, std::string> show() const;
  std::expected<void, std::string> set_focus() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
};

}  // namespace framework
