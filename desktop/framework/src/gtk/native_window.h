// NativeWindow: the gtk backend's BackendWindow, one top-level window with
// its one webview, built from a WindowConfig. The webview has the window's
// label.
//
// Layout: a vertical box holding the menu bar (decorated windows only; an
// undecorated window draws its own chrome) above the webview. A transparent
// window gets the screen's RGBA visual and paints nothing itself: the page
// paints the background.
//
// Events reported to BackendHost::on_window_event: CloseRequested (the
// window's close button or the page's window.close(); the window stays open,
// the core decides), Focused/Unfocused, Moved/Resized (each configure that
// changes the outer position or the inner size) and ScaleFactorChanged.
// The main frame's navigations and new-window requests are put to
// BackendHost::on_navigation and dropped when refused (gtk/navigation_check.h
// says when each is checked); a permitted new-window request still opens no
// window. A frame inside a page follows the page's content security policy.
// HTTP authentication challenges go on without credentials: no password
// dialog is shown.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "backend.h"
#include "framework/glib_handles.h"
#include "gtk/callback_guard.h"
#include "gtk/menu_bar.h"
#include "gtk/page_channel.h"
#include "gtk/web_engine.h"

namespace framework::gtk {

class NativeWindow;

// What a window needs from the backend.
struct WindowServices {
  detail::BackendHost& host;
  WebEngine& web;
  const CallbackGuard& guard;
  GtkApplication* application;
  const std::optional<Image>& icon;
  // A predefined menu item chosen in `window`'s menu bar.
  std::function<void(NativeWindow& window, PredefinedItem item)> predefined;
};

class NativeWindow final : public detail::BackendWindow {
 public:
  NativeWindow(const WindowServices& services, const detail::NewWindow& window);
  ~NativeWindow() override;  // destroy()s the window if that has not happened yet
  // Destroys the GTK window and its view at once; no event is reported.
  void destroy();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const override { return label_; }
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* view() const { return view_.get(); }
  // The origin of the page the view shows now ("" before its first page).
  const std::string& page_origin() const { return channel_->origin(); }
  void post(std::string message) override { channel_->post(std::move(message)); }

  // Replaces the menu bar (decorated windows only; null removes it).
  void set_menu(const MenuPlan* plan);

  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_visible() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_focused() const override;
  detail::Position outer_position() const override;
  detail::Position inner_position() const override;
  detail::Size outer_size() const override;
  detail::Size inner_size() const override;
  double scale_factor() const override { return scale(); }
  std::optional<detail::Monitor> current_monitor() const override;

  void set_position(detail::Position position) override;
  void set_size(detail::Size size) override;
  void set_fullscreen(bool on) override;
  void set_maximized(bool on) override;
  void set_decorations(bool on) override;
  void show() override;
  void hide() override;
  void minimize();
  void unminimize() override;
  void set_focus() override;
  std::expected<void, std::string> start_dragging() override;
  void run_editing_command(const char* command);
  void show_about_dialog();

 private:
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  };

  // Physical pixels per logical one.
  int scale() const;
  void build_view(const WindowConfig& config);
  void report(WindowEvent::Kind kind);
  void report_geometry();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError* error,
                                 gpointer self);
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

  WindowServices services_;
  std::string label_;
  GObjectPtr<GtkWidget> window_;
  GtkWidget* box_ = nullptr;  // owned by window_
  std::unique_ptr<PageChannel> channel_;
  GObjectPtr<WebKitWebView> view_;
  std::unique_ptr<MenuBar> menu_bar_;
  std::optional<Press> last_press_;
  std::optional<detail::Position> reported_position_;
  std::optional<detail::Size> reported_size_;
  bool destroyed_ = false;
};

}  // namespace framework::gtk
