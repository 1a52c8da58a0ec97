// The narrow interface between the framework's backend-independent core and a
// windowing backend (gtk, headless). Everything portable (command dispatch,
// access checks, event routing, content serving rules, plugins) lives in the
// core; a backend only creates windows and webviews, moves messages between
// pages and the core, and runs the main loop.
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

#include "framework/acl.h"
#include "framework/content.h"
#include "framework/context.h"
#include "framework/json.h"
#include "framework/menu.h"
#include "framework/window.h"

namespace framework::detail {

// What the core offers a backend.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // The loop is ready: the core creates the context's windows, then runs setup.
  virtual void on_ready() = 0;
  // A page sent a message (the IPC wire format, see desktop/framework/IPC.md).
  // `caller` is fixed by the backend from the webview itself (caller.local:
  // the page's origin is the application's local origin). The core calls
  // `reply` at most once, on the main thread, never from inside this call.
  virtual void on_page_message(const Caller& caller, std::string_view message,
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
  // Scripts to inject into every page at document start.
  virtual std::vector<std::string> page_scripts() const = 0;
};

struct Position {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};
struct Monitor {
  std::string name;
  Position position;  // physical pixels
  Size size;
  Position work_position;
  Size work_size;
  double scale_factor = 1.0;
};

struct NewWindow {
  WindowConfig config;
  std::string origin = kLocalOrigin;  // headless: the page's origin
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Before the loop. `single_instance` is the application id when the
  // single-instance plugin is registered: a second launch is handed to the
  // first instance (BackendHost::on_second_instance) and ends with exit 0.
  virtual std::expected<void, std::string> init(const Context& context, BackendHost& host,
                                                std::optional<std::string> single_instance) = 0;
  // Runs the main loop on the calling thread until quit(); returns its code.
  virtual int run() = 0;
  virtual void quit(int code) = 0;
  // Any thread: run `task` on the main thread soon.
  virtual void dispatch(std::function<void()> task) = 0;

  virtual std::expected<void, std::string> create_window(const NewWindow& window) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Hands a message (IPC wire format) to the page(s) of the window `label`.
  virtual void post_to_page(std::string_view label, std::string message) = 0;
  virtual std::expected<void, std::string> set_menu(const Menu& menu) = 0;

  // Window operations; an unknown label fails with a text naming it.
  using Status = std::expected<void, std::string>;
  virtual std::expected<bool, std::string> is_minimized(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_maximized(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_visible(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_fullscreen(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_decorated(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_focused(std::string_view label) = 0;
  virtual std::expected<Position, std::string> outer_position(std::string_view label) = 0;
  virtual std::expected<Position, std::string> inner_position(std::string_view label) = 0;
  virtual std::expected<Size, std::string> outer_size(std::string_view label) = 0;
  virtual std::expected<Size, std::string> inner_size(std::string_view label) = 0;
  virtual std::expected<double, std::string> scale_factor(std::string_view label) = 0;
  virtual std::expected<std::optional<Monitor>, std::string> current_monitor(std::string_view label) = 0;
  virtual std::optional<Monitor> monitor_from_point(double x, double y) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::vector<Monitor> available_monitors() = 0;
  virtual Status set_position(std::string_view label, Position position) = 0;
  virtual Status set_size(std::string_view label, Size size) = 0;
  virtual Status set_fullscreen(std::string_view label, bool on) = 0;
  virtual Status set_decorations(std::string_view label, bool on) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status set_focus(std::string_view label) = 0;
  virtual Status start_dragging(std::string_view label) = 0;
  // Destroys the window (no close request); Destroyed is reported afterwards.
  virtual Status close(std::string_view label) = 0;
  virtual Status set_maximized(std::string_view label, bool on) {
    (void)label, (void)on;
    return std::unexpected("maximizing windows is not supported by this backend");
  }
  // Shows a desktop notification.
  virtual Status notify(std::string_view title, std::string_view body) {
    (void)title, (void)body;
    return std::unexpected("desktop notifications are not supported by this backend");
  }
};

// Each backend library defines this.
std::unique_ptr<Backend> make_backend();

}  // namespace framework::detail
