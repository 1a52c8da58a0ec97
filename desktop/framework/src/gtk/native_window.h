// NativeWindow: one top-level window of the gtk backend with its one webview,
// built from a WindowConfig. The webview has the window's label.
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
//
// Positions and sizes are physical pixels (logical × scale factor); the
// outer position is the frame's, the inner size the client area's, so a
// position and size read back and set again restore the same place.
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

#include "backend.h"
#include "gtk/callback_guard.h"
#include "gtk/g_handles.h"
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

class NativeWindow {
 public:
  using Status = std::expected<void, std::string>;

  NativeWindow(const WindowServices& services, const detail::NewWindow& window);
  ~NativeWindow();  // destroy()s the window if that has not happened yet
  // Destroys the GTK window and its view at once; no event is reported.
  void destroy();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* view() const { return view_.get(); }
  // The origin of the page the view shows now ("" before its first page).
  const std::string& page_origin() const { return channel_->origin(); }
  void post(const std::string& message) { channel_->post(message); }

  // Replaces the menu bar (decorated windows only; null removes it).
  void set_menu(const MenuPlan* plan);

  bool is_minimized() const;
  bool is_maximized() const;
  bool is_visible() const;
  bool is_fullscreen() const;
  bool is_decorated() const;
  bool is_focused() const;
  detail::Position outer_position() const;
  detail::Position inner_position() const;
  detail::Size outer_size() const;
  detail::Size inner_size() const;
  int scale_factor() const;
  std::optional<detail::Monitor> current_monitor() const;

  void set_position(detail::Position position);
  void set_size(detail::Size size);
  void set_fullscreen(bool on);
  void set_maximized(bool on);
  void set_decorations(bool on);
  void show();
  void hide();
  void minimize();
  void unminimize();
  void set_focus();
  Status start_dragging();
  void run_editing_command(const char* command);
  void show_about_dialog();

 private:
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  };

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
