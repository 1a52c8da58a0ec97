// The narrow interface between the framework's backend-independent core and a
// windowing backend (gtk, headless). Everything portable (command dispatch,
// access checks, event routing, content serving rules, plugins) lives in the
// core; a backend only creates windows and webviews, moves messages between
// pages and the core, and runs the main loop. A backend is one Backend and
// one BackendWindow class (backend_window.h).
//
// Threads: every Backend method except dispatch() is called on the main
// thread; every BackendHost callback is made on the main thread.
//
// Windows: the core creates every window hidden (config.visible false) and
// shows it once the plugins have restored its saved state. A backend never
// closes a window by itself: the platform's close request is reported as
// WindowEvent::CloseRequested and the core decides (it calls close()). A
// backend reports Moved, Resized, Focused, Unfocused and, after close(),
// Destroyed through BackendHost::on_window_event.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend_window.h"
#include "framework/acl.h"
#include "framework/content.h"
#include "framework/context.h"
#include "framework/json.h"
#include "framework/menu.h"
#include "framework/window.h"
#include "page_message.h"

namespace framework::detail {

// What the core offers a backend.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // The loop is ready: the core creates the context's windows, then runs setup.
  virtual void on_ready() = 0;
  // A page made a call: a message of the IPC wire format (see
  // desktop/framework/IPC.md) that the backend has read with read_page_message
  // or read_page_batch (page_message.h), possibly on another thread, or why it
  // could not be read. `caller` is fixed by the backend from the webview
  // itself (caller.local: the page's origin is the application's local
  // origin). The core calls `reply` at most once, on the main thread: at once
  // when the answer is given there (possibly from inside this call), otherwise
  // through the main loop. Either way nothing the application emits after
  // answering reaches the page's window before `reply` has been called.
  virtual void on_page_call(const Caller& caller, ReadPageCall call,
                            std::function<void(std::expected<Json, std::string>)> reply) = 0;
  virtual bool on_navigation(std::string_view webview_label, std::string_view url) = 0;
  virtual ContentResponse on_content_request(std::string_view path, std::string_view origin) = 0;
  virtual void on_menu_item(std::string_view id) = 0;
  virtual void on_window_event(std::string_view label, WindowEvent event) = 0;
  virtual void on_second_instance(std::vector<std::string> args, std::string cwd) = 0;
  // The platform asks the whole application to end (the menu's Quit item).
  // True when the core takes it over: it runs its exit steps, then calls
  // Backend::quit(code). False leaves it to the backend, which quits at once.
  virtual bool on_exit_requested(int code) {
    (void)code;
    return false;
  }
  // Scripts to inject into every page at document start (the plugins'; see
  // Plugin::page_scripts), their placeholders filled in.
  virtual std::vector<std::string> page_scripts() const = 0;
};

struct NewWindow {
  WindowConfig config;
  std::string origin;  // headless: the page's origin
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Before the loop. `single_instance` is the application id when a plugin
  // keeps the application to a single instance (Plugin::single_instance): a
  // second launch is handed to the first instance
  // (BackendHost::on_second_instance) and ends with exit 0.
  virtual std::expected<void, std::string> init(const Context& context, BackendHost& host,
                                                std::optional<std::string> single_instance) = 0;
  // Runs the main loop on the calling thread until quit(); returns its code.
  virtual int run() = 0;
  virtual void quit(int code) = 0;
  // Any thread: run `task` on the main thread soon.
  virtual void dispatch(std::function<void()> task) = 0;

  // Fails when the label is taken.
  virtual std::expected<void, std::string> create_window(const NewWindow& window) = 0;
  // The window labelled `label`, or null; valid until close() of that window.
  virtual BackendWindow* window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Destroys the window (no close request); Destroyed is reported afterwards.
  virtual void close(BackendWindow& window) = 0;
  virtual std::expected<void, std::string> set_menu(const Menu& menu) = 0;

  virtual std::optional<Monitor> monitor_from_point(double x, double y) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::vector<Monitor> available_monitors() = 0;

  using Status = std::expected<void, std::string>;
  // Shows a desktop notification.
  virtual Status notify(std::string_view title, std::string_view body) {
    (void)title, (void)body;
    return std::unexpected("desktop notifications are not supported by this backend");
  }
};

// Each backend library defines this.
std::unique_ptr<Backend> make_backend();

}  // namespace framework::detail
