/*
 * Runs the application on GLib's main loop and owns its windows, keyed by label. init() must come
 * first: it registers the GApplication and makes the web engine that create_window() hands to each
 * window. run() then blocks until quit() and returns the code given there. GLib enters through the
 * static handlers, whose bodies run inside guard_, so a panic becomes quit(kPanicExitCode). The
 * first command line tells the host that it is ready; later ones are reported as second launches.
 */
#include "gtk/gtk_backend.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "framework/panic.h"
#include "gtk/idle_task.h"
#include "gtk/monitors.h"
#include "logging_setup.h"

namespace framework::gtk {
namespace {

// argv as GApplication wants it: a null-terminated array of C strings that
// point into `arguments`.
std::vector<char*> c_arguments(std::vector<std::string>& arguments) {
  // The closing null is not an argument, so callers pass size() - 1 as the count. The pointers
  // hold only while `arguments` is left unchanged.
  std::vector<char*> result;
  for (std::string& argument : arguments) result.push_back(argument.data());
  result.push_back(nullptr);
  return result;
}

// A second launch ends here, as the whole process would end after the loop.
[[noreturn]] void end_second_launch() {
  // std::_Exit runs no destructors or exit handlers and need not flush the standard streams, so
  // whatever is buffered must be written out here.
  logging::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

GtkBackend::GtkBackend() : guard_([this] { quit(kPanicExitCode); }) {}

GtkBackend::~GtkBackend() {
  // The windows were given a reference to the web engine, so they go first. The handlers are
  // disconnected because they carry a raw `this`, which would dangle if anything else still held
  // the application.
  windows_.clear();
  web_.reset();
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
}

std::expected<void, std::string> GtkBackend::init(const Context& context, detail::BackendHost& host,
                                                  std::optional<std::string> single_instance) {
  host_ = &host;
  context_ = &context;
  // Read before the later steps because register_application() and the web engine both depend on
  // launch_.automation.
  launch_ = launch_arguments(context.config.main_binary_name);
  // Unlike gtk_init, this returns false when no display can be opened, so the failure can be
  // reported as a text.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(fmt::format("cannot open the display (DISPLAY={})", display ? display : ""));
  }
  // The name notifications and the About box show.
  if (!context.config.product_name.empty()) g_set_application_name(context.config.product_name.c_str());
  if (auto registered = register_application(std::move(single_instance)); !registered) return registered;
  exit_signals_ = std::make_unique<ExitSignals>([this] { guard_.run([this] { end_application(); }); });
  // Both hooks look through windows_ when they are called, so the engine can be made before any
  // window exists. A view that belongs to no window has an empty origin.
  WebEngine::Hooks hooks{
      [this](WebKitWebView* view) {
        for (const auto& [label, window] : windows_)
          if (window->view() == view) return window->page_origin();
        return std::string();
      },
      [this] { return automation_view(); },
  };
  web_ = std::make_unique<WebEngine>(context, host, guard_, std::move(hooks), launch_.automation);
  return {};
}

std::expected<void, std::string> GtkBackend::register_application(
    std::optional<std::string> single_instance) {
  // Automation turns single-instance mode off, so an automated launch never hands its command line
  // to an instance that is already running.
  bool unique = single_instance && !launch_.automation;
  std::string id = unique ? *single_instance : context_->config.identifier;
  // An invalid id is fatal only in single-instance mode, where it is how launches find each other.
  // Otherwise it is cleared and passed on as null, which GTK accepts.
  if (!g_application_id_is_valid(id.c_str())) {
    if (unique) return std::unexpected(fmt::format("`{}` is not a valid application id", id));
    id.clear();  // a plain instance needs no id
  }
  auto flags =
      GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  application_ = adopt(gtk_application_new(id.empty() ? nullptr : id.c_str(), flags));
  g_signal_connect(application_.get(), "command-line", G_CALLBACK(&GtkBackend::on_command_line), this);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(&GtkBackend::on_activate), this);
  GError* raw = nullptr;
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(fmt::format("cannot register the application: {}", error_text(error)));
  }
  // Known only after registration: the application is remote when another process already owns the
  // id.
  if (g_application_get_is_remote(G_APPLICATION(application_.get()))) {
    // Sends our command line and working directory to the first instance.
    std::vector<char*> argv = c_arguments(launch_.argv);
    g_application_run(G_APPLICATION(application_.get()), static_cast<int>(argv.size() - 1), argv.data());
    end_second_launch();
  }
  // The loop runs until quit(), whether or not a window is open.
  g_application_hold(G_APPLICATION(application_.get()));
  return {};
}

gint GtkBackend::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  backend->guard_.run([&] {
    // The first command line is this process's own, delivered once run() has started the loop. The
    // flag is set before on_ready(), so a command line that arrives during that call already
    // counts as a second launch.
    if (!backend->ready_) {
      backend->ready_ = true;
      backend->host_->on_ready();
      return;
    }
    std::vector<std::string> args;
    // GLib returns a newly allocated array, which GStrvPtr frees; the strings are copied out
    // before that.
    GStrvPtr argv(g_application_command_line_get_arguments(command_line, nullptr));
    for (gchar** argument = argv.get(); argument && *argument; ++argument) args.emplace_back(*argument);
    const char* cwd = g_application_command_line_get_cwd(command_line);
    backend->host_->on_second_instance(std::move(args), cwd ? cwd : "");
  });
  return 0;
}

void GtkBackend::on_activate(GApplication*, gpointer self) {
  // The desktop activates the running instance (its launcher, a notification
  // being clicked): a launch without arguments.
  auto* backend = static_cast<GtkBackend*>(self);
  backend->guard_.run([&] {
    // An activation that arrives before the first command line is ignored.
    if (backend->ready_) backend->host_->on_second_instance({}, "");
  });
}

int GtkBackend::run() {
  // A quit() that came before the loop is honoured by not entering it. The code returned is the
  // one quit() stored, not the status of g_application_run.
  if (quit_requested_) return exit_code_;
  std::vector<char*> argv = c_arguments(launch_.argv);
  g_application_run(G_APPLICATION(application_.get()), static_cast<int>(argv.size() - 1), argv.data());
  return exit_code_;
}

void GtkBackend::quit(int code) {
  // The first code wins, except that a panic replaces it: quit(0) followed by a panic ends with
  // kPanicExitCode, while quit(0) after a panic changes nothing.
  if (quit_requested_ && code != kPanicExitCode) return;
  quit_requested_ = true;
  exit_code_ = code;
  // Null until register_application() has made it; the stored flag and code then suffice for
  // run().
  if (application_) g_application_quit(G_APPLICATION(application_.get()));
}

void GtkBackend::dispatch(std::function<void()> task) {
  // A task still queued when the backend is gone is dropped unrun.
  add_idle_task([alive = std::weak_ptr(alive_), this, task = std::move(task)] {
    // The weak pointer is tested before guard_, a member reached through `this`, is touched.
    if (!alive.expired()) guard_.run(task);
  });
}

std::expected<void, std::string> GtkBackend::create_window(const detail::NewWindow& window) {
  const std::string& label = window.config.label;
  if (windows_.contains(label))
    return std::unexpected(fmt::format("a window labelled {} already exists", label));
  WindowServices services{
      *host_,
      *web_,
      guard_,
      application_.get(),
      context_->default_window_icon,
      [this](NativeWindow& origin, PredefinedItem item) { run_predefined(origin, item); }};
  auto created = std::make_unique<NativeWindow>(services, window);
  // A menu set earlier also reaches windows made later. They get a pointer into menu_, so the plan
  // must stay in the backend.
  if (menu_) created->set_menu(&*menu_);
  // Set once and not cleared when the window closes. automation_view() then returns null and does
  // not move on to another window.
  if (first_window_.empty()) first_window_ = label;
  windows_.emplace(label, std::move(created));
  return {};
}

std::vector<std::string> GtkBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

detail::BackendWindow* GtkBackend::window(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::expected<void, std::string> GtkBackend::set_menu(const Menu& menu) {
  // Planned before anything is replaced, so a menu that cannot be planned leaves the current one
  // in place.
  auto plan = plan_menu(menu);
  if (!plan) return std::unexpected(plan.error());
  menu_ = std::move(*plan);
  for (const auto& [label, window] : windows_) window->set_menu(&*menu_);
  return {};
}

// The editing commands, About and Minimize act on the window the item was chosen in; Hide and Quit
// concern the whole application.
void GtkBackend::run_predefined(NativeWindow& window, PredefinedItem item) {
  switch (item) {
    case PredefinedItem::About:
      window.show_about_dialog();
      break;
    case PredefinedItem::Hide:
      for (const auto& [label, each] : windows_) each->minimize();
      break;
    case PredefinedItem::Quit:
      end_application();
      break;
    case PredefinedItem::Cut:
      window.run_editing_command(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::Copy:
      window.run_editing_command(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::Paste:
      window.run_editing_command(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::SelectAll:
      window.run_editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Minimize:
      window.minimize();
      break;
    case PredefinedItem::Services:
    case PredefinedItem::HideOthers:
    case PredefinedItem::ShowAll:
      break;  // drawn insensitive: GTK has no such action
  }
}

void GtkBackend::end_application() {
  // The host is asked first, and a true answer keeps the loop running. Exit signals and the Quit
  // item both come through here.
  if (!host_->on_exit_requested(0)) quit(0);
}

WebKitWebView* GtkBackend::automation_view() const {
  auto found = windows_.find(first_window_);
  return found == windows_.end() ? nullptr : found->second->view();
}

std::optional<detail::Monitor> GtkBackend::monitor_from_point(double x, double y) {
  return monitor_at_point(x, y);
}
std::optional<detail::Monitor> GtkBackend::primary_monitor() { return gtk::primary_monitor(); }
std::vector<detail::Monitor> GtkBackend::available_monitors() { return all_monitors(); }

void GtkBackend::close(detail::BackendWindow& window) {
  auto found = windows_.find(window.label());
  if (found == windows_.end()) return;
  // The window may be closed from inside one of its own callbacks: the GTK
  // window goes now, the object after the callback has returned.
  std::shared_ptr<NativeWindow> closed = std::move(found->second);
  // Removed from the map before destroy(), so a lookup by this label while the GTK window goes
  // finds nothing.
  windows_.erase(found);
  closed->destroy();
  // Destroyed is reported from a later turn of the loop. The capture keeps the object, and with it
  // the label, alive until that task is done.
  dispatch(
      [this, closed] { host_->on_window_event(closed->label(), WindowEvent{WindowEvent::Kind::Destroyed}); });
}

GtkBackend::Status GtkBackend::notify(std::string_view title, std::string_view body) {
  auto valid = [](std::string_view text) {
    // GLib expects valid UTF-8, so invalid bytes are replaced. The explicit length is needed
    // because a string_view may lack a terminating null.
    return take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  };
  auto notification = adopt(g_notification_new(valid(title).c_str()));
  g_notification_set_body(notification.get(), valid(body).c_str());
  // Sent with a null id, so a notification does not replace an earlier one.
  g_application_send_notification(G_APPLICATION(application_.get()), nullptr, notification.get());
  return {};
}

}  // namespace framework::gtk

namespace framework::detail {
std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }
}  // namespace framework::detail
