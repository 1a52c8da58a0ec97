// The application menu and the shell's menu and window listeners.
//
// setup_app (the setup step, once when the event loop is ready) sets the menu
//   "Quorl":  About, -, "Check for Updates…" (id check_updates, enabled only
//             when the updater is configured), -, Services, -, Hide,
//             Hide Others, Show All, -, Quit
//   "Edit":   Cut, Copy, Paste, Select All
//   "Window": Minimize, "Close Tab" (id close_tab, CmdOrCtrl+W)
// then logs "Starting Quorl desktop v0.1.0" (Info, "quorl_desktop_lib") and
// starts the update thread when the updater is configured. Setting the menu
// can fail; the error is returned and nothing after it happens.
//
// handle_menu_event: check_updates starts a menu update check on the task
// pool; close_tab sends "menu:close-tab" (null) to the window `main`; other
// ids do nothing.
//
// handle_window_event: a close request of the window labelled exactly `main`
// asks the application to exit with code 0; everything else is left to the
// framework.
//
// Threads: all three run on the main thread.
#pragma once

#include <expected>
#include <string>

#include "framework/app_handle.h"
#include "framework/builder.h"
#include "framework/menu.h"
#include "framework/window.h"

namespace quorl {

std::expected<void, std::string> setup_app(framework::App& app);
void handle_menu_event(const framework::AppHandle& app, const framework::MenuEvent& event);
void handle_window_event(const framework::WindowHandle& window, const framework::WindowEvent& event);

}  // namespace quorl
