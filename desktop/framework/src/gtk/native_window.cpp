/*
 * Builds one toplevel window around a vertical box, with an optional menu bar above a WebKit view,
 * and turns GTK and WebKit signals into calls on the host. The constructor configures the window,
 * creates the page channel and the view, connects the handlers and starts loading last. Geometry
 * is kept by GTK in logical pixels and exchanged with callers in physical ones, converted by the
 * window's current scale. Many handlers carry a plain pointer to the object, so destroy()
 * disconnects them before the widgets go. A close request is reported and leaves the window
 * standing.
 */
#include "gtk/native_window.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "framework/context.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "gtk/activation_time.h"
#include "gtk/monitors.h"
#include "gtk/navigation_check.h"

namespace framework::gtk {
namespace {

// Rounds to the nearest whole pixel, halves away from zero: 799.5 gives 800.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// A configured url is a key of the packaged content ("index.html") unless it
// names its own scheme.
std::string page_address(const std::string& url, const std::string& local_origin) {
  if (g_uri_peek_scheme(url.c_str())) return url;
  // Leading slashes go so that exactly one joins origin and key: "/index.html" and "index.html"
  // give the same address.
  std::string_view key = url;
  while (key.starts_with('/')) key.remove_prefix(1);
  return fmt::format("{}/{}", local_origin, key);
}

void set_size_hints(GtkWindow* window, const WindowConfig& config) {
  GdkGeometry geometry{};
  int hints = 0;
  // A GDK size hint covers both dimensions, so a limit set for one needs a filler for the other. A
  // maximum width of 800 alone becomes 800 by 32767, which leaves the height practically open; a
  // missing minimum becomes 0.
  if (config.min_width || config.min_height) {
    geometry.min_width = logical(config.min_width.value_or(0));
    geometry.min_height = logical(config.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = config.max_width ? logical(*config.max_width) : G_MAXSHORT;
    geometry.max_height = config.max_height ? logical(*config.max_height) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
}

void set_icon(GtkWindow* window, const std::optional<Image>& icon) {
  // GdkPixbuf will read four bytes for every pixel, so the buffer must match exactly: a 32 by 32
  // icon needs 4096 bytes. Anything else leaves the window without this icon. Widening to size_t
  // first keeps the product from overflowing a narrower type.
  if (!icon || icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != std::size_t{icon->width} * icon->height * 4)
    return;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's buffer staying
  // alive.
  GBytesPtr bytes(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
  auto pixbuf =
      adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                      static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
  gtk_window_set_icon(window, pixbuf.get());
}

// Must run before the window is realized, since the visual is fixed from then on. The
// app-paintable flag stops GTK from painting the background and is also what
// paint_window_background checks.
void make_transparent(GtkWidget* window) {
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
}

// A transparent window paints no background, so the menu bar paints the
// theme's window background behind itself to stay readable.
gboolean paint_window_background(GtkWidget* widget, cairo_t* cr, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (gtk_widget_get_app_paintable(toplevel))
    gtk_render_background(gtk_widget_get_style_context(toplevel), cr, 0, 0,
                          gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  // FALSE lets GTK go on and draw the bar itself over this background.
  return FALSE;
}

// A window not yet realized has no GdkWindow; it counts as having no state, so the minimized and
// fullscreen queries answer false.
GdkWindowState window_state(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended";
  }
  return "ended";
}

}  // namespace

NativeWindow::NativeWindow(const WindowServices& services, const detail::NewWindow& request)
    : services_(services), label_(request.config.label) {
  const WindowConfig& config = request.config;
  window_ = ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = this->window();
  gtk_window_set_application(window, services_.application);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, logical(config.width), logical(config.height));
  set_size_hints(window, config);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_focus_on_map(window, config.focus);
  set_icon(window, services_.icon);
  if (config.transparent) make_transparent(window_.get());
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // An explicit position needs both coordinates; x or y alone is ignored.
  if (config.x && config.y) gtk_window_move(window, logical(*config.x), logical(*config.y));
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.maximized) gtk_window_maximize(window);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box_);
  build_view(config);

  g_signal_connect(window, "delete-event", G_CALLBACK(&NativeWindow::on_delete), this);
  // Connected to run after GTK's own handler, so that the geometry read in ours already includes
  // the change.
  g_signal_connect_after(window, "configure-event", G_CALLBACK(&NativeWindow::on_configure), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&NativeWindow::on_active_changed), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&NativeWindow::on_scale_changed), this);

  // Shows the contents but not the toplevel, so a window configured as invisible stays hidden and
  // a later show() has everything ready.
  gtk_widget_show_all(box_);
  if (config.visible) gtk_widget_show(window_.get());
  // Loading comes after the handlers are connected, so the first navigation already passes through
  // on_decide_policy. A hidden window loads its page too.
  webkit_web_view_load_uri(view(), page_address(config.url, services_.web.local_origin()).c_str());
}

// The channel comes first because its content manager can be given to the view only at
// construction; the channel is attached once the view exists.
void NativeWindow::build_view(const WindowConfig& config) {
  channel_ = std::make_unique<PageChannel>(label_, label_, services_.web.page_names(), services_.host,
                                           services_.guard);
  WebEngine& web = services_.web;
  view_ = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web.context(), "settings", web.settings(), "user-content-manager",
      channel_->content_manager(), "is-ephemeral", static_cast<gboolean>(config.incognito),
      "is-controlled-by-automation", static_cast<gboolean>(web.automation()), nullptr))));
  channel_->attach(view());
  // The view paints an opaque background of its own, which would cover a transparent window.
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view(), &clear);
  }
  g_signal_connect(view(), "decide-policy", G_CALLBACK(&NativeWindow::on_decide_policy), this);
  g_signal_connect(view(), "load-failed", G_CALLBACK(&NativeWindow::on_load_failed), this);
  g_signal_connect(view(), "authenticate", G_CALLBACK(&NativeWindow::on_authenticate), nullptr);
  g_signal_connect(view(), "close", G_CALLBACK(&NativeWindow::on_view_close), this);
  g_signal_connect(view(), "web-process-terminated", G_CALLBACK(&NativeWindow::on_web_process_terminated),
                   this);
  g_signal_connect(view(), "button-press-event", G_CALLBACK(&NativeWindow::on_button_press), this);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view()), TRUE, TRUE, 0);
}

NativeWindow::~NativeWindow() { destroy(); }

// Safe to repeat: the flag turns a second call, such as the destructor's, into a no-op. Handlers
// are disconnected first because destroying widgets can emit signals that would call back into
// this object. The menu goes while the window still exists, since its accelerator group has to be
// removed from it.
void NativeWindow::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  set_menu(nullptr);
  gtk_widget_destroy(window_.get());
}

// Replaces the current bar. A null plan, or a window without decorations, ends up with none.
void NativeWindow::set_menu(const MenuPlan* plan) {
  if (menu_bar_) {
    // The group is taken off the window before the bar that holds it is released; otherwise the
    // old shortcuts could stay active on the window.
    gtk_window_remove_accel_group(window(), menu_bar_->accel_group());
    menu_bar_.reset();
  }
  if (!plan || !gtk_window_get_decorated(window())) return;
  MenuActions actions{
      [this](std::string_view id) { services_.host.on_menu_item(id); },
      [this](PredefinedItem item) { services_.predefined(*this, item); },
  };
  menu_bar_ = std::make_unique<MenuBar>(*plan, std::move(actions), services_.guard);
  g_signal_connect(menu_bar_->widget(), "draw", G_CALLBACK(paint_window_background), nullptr);
  gtk_window_add_accel_group(window(), menu_bar_->accel_group());
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_->widget(), FALSE, FALSE, 0);
  // The view is already in the box, so the bar is moved to the front of the child list.
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar_->widget(), 0);
}

bool NativeWindow::is_minimized() const { return window_state(window_.get()) & GDK_WINDOW_STATE_ICONIFIED; }
bool NativeWindow::is_maximized() const { return gtk_window_is_maximized(window()); }
bool NativeWindow::is_visible() const { return gtk_widget_get_visible(window_.get()); }
bool NativeWindow::is_fullscreen() const { return window_state(window_.get()) & GDK_WINDOW_STATE_FULLSCREEN; }
bool NativeWindow::is_decorated() const { return gtk_window_get_decorated(window()); }
bool NativeWindow::is_focused() const { return gtk_window_is_active(window()); }
int NativeWindow::scale() const { return gtk_widget_get_scale_factor(window_.get()); }

detail::Position NativeWindow::outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window(), &x, &y);
  return {x * scale(), y * scale()};
}

// The origin of the GdkWindow is the content's corner, inside any frame the window manager adds.
// Before realization there is no such window, and the outer position stands in.
detail::Position NativeWindow::inner_position() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (!gdk_window) return outer_position();
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  return {x * scale(), y * scale()};
}

// The frame extents include the window manager's decorations. Until the window is realized there
// is no frame to measure, so the inner size is returned.
detail::Size NativeWindow::outer_size() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (!gdk_window) return inner_size();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  return {frame.width * scale(), frame.height * scale()};
}

detail::Size NativeWindow::inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(window(), &width, &height);
  return {width * scale(), height * scale()};
}

std::optional<detail::Monitor> NativeWindow::current_monitor() const {
  return monitor_of_window(gtk_widget_get_window(window_.get()));
}

// The division drops the remainder: at scale 2, x = 301 moves the window to logical 150, which
// reads back as 300.
void NativeWindow::set_position(detail::Position position) {
  gtk_window_move(window(), position.x / scale(), position.y / scale());
}

void NativeWindow::set_size(detail::Size size) {
  // GTK accepts only sizes above zero, and the division can reach it: a width of 1 at scale 2
  // gives 0 and is raised to 1.
  gtk_window_resize(window(), std::max(1, size.width / scale()), std::max(1, size.height / scale()));
}

void NativeWindow::set_fullscreen(bool on) {
  on ? gtk_window_fullscreen(window()) : gtk_window_unfullscreen(window());
}
void NativeWindow::set_maximized(bool on) {
  on ? gtk_window_maximize(window()) : gtk_window_unmaximize(window());
}
// set_menu looks at the decorations only when it is called, so changing them here neither adds nor
// removes the menu bar.
void NativeWindow::set_decorations(bool on) { gtk_window_set_decorated(window(), on); }
void NativeWindow::show() { gtk_widget_show(window_.get()); }
void NativeWindow::hide() { gtk_widget_hide(window_.get()); }
void NativeWindow::minimize() { gtk_window_iconify(window()); }
void NativeWindow::unminimize() { gtk_window_deiconify(window()); }

void NativeWindow::set_focus() {
  // Window managers may refuse focus to a request whose time is older than the user's last input,
  // so a time is passed along.
  gtk_window_present_with_time(window(), activation_time(gtk_widget_get_window(window_.get())));
}

// The window manager takes over the drag and needs the button, root position and time of the press
// that began it, which on_button_press recorded. That record does not show whether the button is
// still down, so the pointer's present state is asked as well.
std::expected<void, std::string> NativeWindow::start_dragging() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_.get()));
  // Stays empty when there is no realized window or no seat, so the check below then reports an
  // error.
  GdkModifierType held{};
  if (gdk_window && seat)
    gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), nullptr, nullptr, &held);
  constexpr int kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
  if (!last_press_ || !(held & kButtons))
    return std::unexpected("start_dragging: no mouse button is held on the window");
  gtk_window_begin_move_drag(window(), static_cast<gint>(last_press_->button), logical(last_press_->x_root),
                             logical(last_press_->y_root), last_press_->time);
  return {};
}

void NativeWindow::run_editing_command(const char* command) {
  webkit_web_view_execute_editing_command(view(), command);
}

void NativeWindow::show_about_dialog() {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_window_set_transient_for(GTK_WINDOW(dialog), window());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The handler receives the dialog as its first argument, so any response, including closing it,
  // destroys the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void NativeWindow::report(WindowEvent::Kind kind) {
  services_.host.on_window_event(label_, WindowEvent{kind});
}

// A configure event does not say what changed, so the geometry is compared with the last one
// reported. Going from (0, 0) to (10, 0) at an unchanged 800 by 600 reports only Moved. The first
// call reports both kinds.
void NativeWindow::report_geometry() {
  detail::Position position = outer_position();
  detail::Size size = inner_size();
  bool moved =
      !reported_position_ || reported_position_->x != position.x || reported_position_->y != position.y;
  bool resized =
      !reported_size_ || reported_size_->width != size.width || reported_size_->height != size.height;
  // Stored before reporting, so that a nested call made while the host handles an event compares
  // with the new values and does not report the same change again.
  reported_position_ = position;
  reported_size_ = size;
  if (moved) report(WindowEvent::Kind::Moved);
  if (resized) report(WindowEvent::Kind::Resized);
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->services_.guard.run([&] { window->report(WindowEvent::Kind::CloseRequested); });
  return TRUE;  // the core closes the window if it agrees
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->services_.guard.run([&] { window->report_geometry(); });
  return FALSE;
}

void NativeWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->services_.guard.run([&] {
    window->report(window->is_focused() ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused);
  });
}

void NativeWindow::on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->services_.guard.run([&] { window->report(WindowEvent::Kind::ScaleFactorChanged); });
}

gboolean NativeWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  // Starts as refused, so a check that does not finish blocks the navigation. When there is no
  // address to check, the host is not asked and the request goes on. Returning FALSE leaves the
  // decision to WebKit's default handling.
  bool allowed = false;
  window->services_.guard.run([&] {
    std::optional<std::string> uri = address_to_check(view, decision, type);
    allowed = !uri || window->services_.host.on_navigation(window->label_, *uri);
  });
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean NativeWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError* error,
                                      gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  bool refused = false;
  window->services_.guard.run([&] {
    // The host is asked only about failures that check_failed_load picks out; others keep WebKit's
    // usual error page. A missing address is passed as an empty string.
    refused = check_failed_load(error) &&
              !window->services_.host.on_navigation(window->label_, failing_uri ? failing_uri : "");
  });
  // Handled: no error page takes the place of the page that stays.
  return refused;
}

gboolean NativeWindow::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  // The application's pages sign in through their own forms; a site that
  // challenges for a password gets no dialog over the application (a
  // navigation's request may reach an outside site before its answer is
  // refused). Going on without credentials, the site's answer arrives and is
  // decided as usual.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

// A page that closes itself takes the same route as the title bar's button: the request is
// reported and the view stays.
void NativeWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->services_.guard.run([&] { window->report(WindowEvent::Kind::CloseRequested); });
}

// Only writes to the log; the handler neither closes the window nor reloads the page.
void NativeWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  window->services_.guard.run([&] {
    logging::write(
        kWebviewLogTarget, logging::Level::Error,
        fmt::format("the web process of window `{}` {}", window->label_, termination_text(reason)));
  });
}

gboolean NativeWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<NativeWindow*>(self);
  // A double click sends GDK_2BUTTON_PRESS in addition to its ordinary presses, so only the
  // ordinary ones are recorded for start_dragging.
  if (event->type == GDK_BUTTON_PRESS)
    window->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
  // FALSE passes the press on, so the page still receives it.
  return FALSE;
}

}  // namespace framework::gtk
