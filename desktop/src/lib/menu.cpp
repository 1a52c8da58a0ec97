/*
 * Builds the application menu and reacts to its items and to window events. The two id constants
 * tie both halves together: application_menu puts them on the items and handle_menu_event compares
 * against them, so a new item of the shell's own needs an id and a branch there.
 */
#include "lib/menu.h"

#include "framework/log.h"
#include "lib/log_target.h"
#include "updater/update_checks.h"

namespace quorl {
namespace {

constexpr const char* kCheckUpdatesId = "check_updates";
constexpr const char* kCloseTabId = "close_tab";

framework::Menu application_menu(bool updater_configured) {
  using enum framework::PredefinedItem;
  using framework::MenuItem;
  using framework::Separator;
  MenuItem close_tab{.id = kCloseTabId, .text = "Close Tab", .enabled = true, .accelerator = "CmdOrCtrl+W"};
  MenuItem check_updates{.id = kCheckUpdatesId,
                         .text = "Check for Updates\u2026",
                         .enabled = updater_configured,
                         .accelerator = std::nullopt};
  // The predefined items get no id here, and handle_menu_event has no branch for them.
  return {{
      {"Quorl",
       {About, Separator{}, check_updates, Separator{}, Services, Separator{}, Hide, HideOthers, ShowAll,
        Separator{}, Quit}},
      {"Edit", {Cut, Copy, Paste, SelectAll}},
      {"Window", {Minimize, close_tab}},
  }};
}

}  // namespace

std::expected<void, std::string> setup_app(framework::App& app) {
  framework::AppHandle handle = app.handle();
  // Read once, so that the enabled state of the menu item and the start of the update thread
  // cannot disagree.
  bool updater = updater::updater_configured(handle);
  if (auto set = app.set_menu(application_menu(updater)); !set) return set;
  framework::logging::write(kLibTarget, framework::logging::Level::Info, "Starting Quorl desktop v0.1.0");
  if (updater) updater::start_update_thread(handle);
  return {};
}

void handle_menu_event(const framework::AppHandle& app, const framework::MenuEvent& event) {
  if (event.id == kCheckUpdatesId) {
    // The handle is captured by value because the task may run after this handler has returned and
    // its reference parameter is gone.
    app.spawn([app] { updater::menu_update_check(app); });
  } else if (event.id == kCloseTabId) {
    app.emit_to("main", "menu:close-tab", nullptr);
  }
}

void handle_window_event(const framework::WindowHandle& window, const framework::WindowEvent& event) {
  if (event.kind == framework::WindowEvent::Kind::CloseRequested && window.label() == "main") {
    window.app_handle().exit(0);
  }
}

}  // namespace quorl
