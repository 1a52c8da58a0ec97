// GtkBackend: the framework's backend on GTK 3 and WebKitGTK 4.1.
//
// One GtkApplication runs the main loop. With a single-instance id the
// application owns that id on the session bus: a second launch forwards its
// command line and working directory to the first instance (which hands them
// to BackendHost::on_second_instance) and ends with exit code 0 inside init(),
// before any window opens. Without one (and in test builds started by
// WebKitWebDriver with --automation) every launch is an instance of its own.
// The first launch's own command line makes the loop ready (on_ready); the
// desktop activating the running instance counts as a launch without
// arguments.
//
// Windows are NativeWindows keyed by label; the menu is kept as a plan and
// drawn into every decorated window. SIGTERM, SIGINT and SIGHUP end the
// application as its Quit item does (exit code 0). dispatch() queues onto the
// GLib main context from any thread; everything else runs on the main thread.
// A panic in any GLib callback ends the loop with kPanicExitCode.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "gtk/callback_guard.h"
#include "gtk/exit_signals.h"
#include "gtk/g_handles.h"
#include "gtk/launch_arguments.h"
#include "gtk/menu_bar.h"
#include "gtk/native_window.h"
#include "gtk/web_engine.h"

namespace framework::gtk {

class GtkBackend final : public detail::Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  std::expected<void, std::string> init(const Context& context, detail::BackendHost& host,
                                        std::optional<std::string> single_instance) override;
  int run() override;
  void quit(int code) override;
  void dispatch(std::function<void()> task) override;

  std::expected<void, std::string> create_window(const detail::NewWindow& window) override;
  detail::BackendWindow* window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  void close(detail::BackendWindow& window) override;
  std::expected<void, std::string> set_menu(const Menu& menu) override;

  std::optional<detail::Monitor> monitor_from_point(double x, double y) override;
  std::optional<detail::Monitor> primary_monitor() override;
  std::vector<detail::Monitor> available_monitors() override;
  Status notify(std::string_view title, std::string_view body) override;

 private:
  std::expected<void, std::string> register_application(std::optional<std::string> single_instance);
  void run_predefined(NativeWindow& window, PredefinedItem item);
  // The whole application is asked to end (Quit, or a signal to stop): the
  // core's exit steps run when it takes the request over.
  void end_application();
  WebKitWebView* automation_view() const;
  static gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
  static void on_activate(GApplication*, gpointer self);

  detail::BackendHost* host_ = nullptr;  // set by init
  const Context* context_ = nullptr;     // set by init; the core keeps it alive
  LaunchArguments launch_;
  CallbackGuard guard_;
  GObjectPtr<GtkApplication> application_;
  std::unique_ptr<WebEngine> web_;
  // Main thread only, like everything below.
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  std::string first_window_;  // the view an automation session drives
  std::optional<MenuPlan> menu_;
  // Queued tasks hold it weakly: once it is gone they are dropped unrun.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  bool ready_ = false;
  bool quit_requested_ = false;
  int exit_code_ = 0;
  // Last, so it goes first: its callback uses everything above.
  std::unique_ptr<ExitSignals> exit_signals_;
};

}  // namespace framework::gtk
