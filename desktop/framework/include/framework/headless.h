// Test access to an application running on the headless backend.
//
// TestApp runs the App's event loop on a thread of its own (that thread is the
// application's main thread) and plays the pages: it invokes commands as a page
// of a given window label and origin, triggers navigations, menu items, close
// requests and content requests, and records every event delivered to a page.
// All methods are thread-safe and wait for the main thread where needed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/builder.h"
#include "framework/content.h"
#include "framework/context.h"
#include "framework/json.h"
#include "framework/menu.h"

namespace framework::headless {

struct Delivery {
  std::string webview_label;  // the page that received it
  std::string event;
  Json payload;
  // 0: the test's own listener for every event; otherwise the id of a listener
  // that the page registered through "plugin:event|listen".
  std::uint64_t listener_id = 0;
};

// A window as the headless backend holds it (physical pixels; one virtual
// monitor of 1920x1080 whose work area is 1920x1050 at 0,30).
struct WindowSnapshot {
  std::string label;
  std::string url;
  std::string origin;
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false, minimized = false, maximized = false, fullscreen = false;
  bool decorated = true, focused = false, always_on_top = false, skip_taskbar = false;
};

struct Notification {
  std::string title;
  std::string body;
};

class TestApp {
 public:
  // Returns once the loop has created the context's windows and run the
  // setup step.
  explicit TestApp(App app);
  ~TestApp();  // asks the loop to exit (if it still runs) and joins it

  AppHandle handle() const;

  // The origin of the application's own pages, which a page has unless a
  // test gives it another.
  const std::string& local_origin() const;

  // Opens a window with a page of `origin` (the windows of the context are
  // created by the loop itself). Every page listens for every event.
  void open_window(std::string label, std::optional<std::string> origin = std::nullopt);
  bool has_window(std::string_view label) const;

  CommandResult invoke(std::string_view label, std::string_view command, Json args,
                       std::optional<std::string> origin = std::nullopt,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // True when the navigation was allowed.
  bool navigate(std::string_view label, std::string_view url);
  void choose_menu_item(std::string_view id);
  void request_close(std::string_view label);
  ContentResponse fetch(std::string_view label, std::string_view path);

  // As the user would: minimize the window, or launch the program again
  // (the single-instance plugin's callback runs in this instance).
  void minimize(std::string_view label);
  void launch_second_instance(std::vector<std::string> args, std::string cwd);

  std::optional<WindowSnapshot> window(std::string_view label) const;
  std::vector<Notification> notifications() const;

  std::vector<Delivery> events() const;
  // The first delivery of `event` that no earlier wait_event returned, waiting
  // for it up to `timeout`.
  std::optional<Delivery> wait_event(std::string_view event,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Every delivery in the order delivered, each once, waiting for the next up
  // to `timeout`; independent of wait_event (for a reader that streams them).
  std::optional<Delivery> next_event(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void clear_events();

  std::optional<Menu> menu() const;
  // The exit code once the loop has ended.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace framework::headless
