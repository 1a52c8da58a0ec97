// Builder and App: assembling an application and running its event loop.
//
// The builder takes plugins (kept in registration order), one setup step, one
// invoke handler for the application's own commands, menu-event and
// window-event listeners. build() creates the backend with the context; run()
// hands the calling (main) thread to the event loop, which creates the
// context's windows, calls the setup step once, and ends the process with the
// code of an exit request. Everything here runs on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/context.h"
#include "framework/invocation.h"
#include "framework/menu.h"
#include "framework/plugin.h"
#include "framework/window.h"

namespace framework {

class App;

using SetupStep = std::function<std::expected<void, std::string>(App&)>;
// Answers true when it took the call (it then owns the invocation and must
// answer it); false makes the framework reject it as not found.
using InvokeHandler = std::function<bool(Invocation&)>;
using MenuListener = std::function<void(const AppHandle&, const MenuEvent&)>;
using WindowListener = std::function<void(const WindowHandle&, const WindowEvent&)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupStep step);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& on_menu_event(MenuListener listener);
  Builder& on_window_event(WindowListener listener);
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Fails with the backend's or a plugin's error text. For a second launch of
  // a single-instance application this hands the launch to the first instance
  // and ends the process with exit code 0.
  std::expected<App, std::string> build(Context context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupStep setup_;
  InvokeHandler invoke_;
  std::vector<MenuListener> menu_listeners_;
  std::vector<WindowListener> window_listeners_;
};

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core);
  AppHandle handle() const;
  std::expected<void, std::string> set_menu(Menu menu);
  // Runs the event loop and ends the process with the exit code.
  [[noreturn]] void run();
  // Runs the event loop and returns the exit code (tests).
  int run_return();

 private:
  friend class detail::AppCore;  // the framework's own plugins reach it through AppCore::of
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace framework
