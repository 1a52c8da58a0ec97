#include "app_core.h"

#include <malloc.h>

#include <fmt/format.h>

#include "framework/content.h"
#include "framework/panic.h"
#include "page_script.h"

namespace framework::detail {

AppCore::AppCore(Context context, std::vector<std::unique_ptr<Plugin>> plugins, Handlers handlers)
    : context_(std::move(context)),
      local_origin_(framework::local_origin(context_.config.page_names)),
      plugins_(std::move(plugins)),
      handlers_(std::move(handlers)),
      main_thread_(std::this_thread::get_id()) {}

AppCore::~AppCore() = default;

std::expected<void, std::string> AppCore::start(std::unique_ptr<Backend> backend) {
  // Blocks of a MiB or more go back to the system when they are freed. Page
  // messages (events, answers, long commands) can be many MiB each: under the
  // allocator's sliding threshold, the memory of a burst of them would stay
  // with the process for its whole life.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  backend_ = std::move(backend);
  std::optional<std::string> single_instance;
  if (std::ranges::any_of(plugins_, &Plugin::single_instance)) single_instance = context_.config.identifier;
  if (auto initialised = backend_->init(context_, *this, single_instance); !initialised)
    return std::unexpected(initialised.error());
  App app(shared_from_this());
  for (const auto& plugin : plugins_) {
    if (auto ready = plugin->setup(app); !ready)
      return std::unexpected(fmt::format("plugin {} failed to start: {}", plugin->name(), ready.error()));
  }
  return {};
}

int AppCore::run_loop() {
  main_thread_ = std::this_thread::get_id();
  loop_started_ = true;
  int code = backend_->run();
  loop_ended_ = true;
  return code;
}

void AppCore::post(std::function<void()> task) {
  // The task holds the core only weakly: a queued task must not keep the
  // application (and with it the backend that queues the task) alive.
  backend_->dispatch([weak = weak_from_this(), task = std::move(task)] {
    if (auto self = weak.lock()) self->run_guarded(task);
  });
}

void AppCore::request_exit(int code) {
  post([this, code] { exit_now(code); });
}

void AppCore::exit_now(int code) {
  if (exiting_) return;
  exiting_ = true;
  for (const auto& plugin : plugins_) plugin->on_exit();
  backend_->quit(code);
}

bool AppCore::run_guarded(const std::function<void()>& body) {
  if (guard_thread(body)) return true;
  // An uncaught panic on the main thread ends the application.
  backend_->quit(kPanicExitCode);
  return false;
}

std::expected<BackendWindow*, std::string> AppCore::window(std::string_view label) const {
  if (BackendWindow* window = backend_->window(label)) return window;
  return std::unexpected(fmt::format("no window labelled {}", label));
}

std::string AppCore::payload_text(const Json& payload) {
  // A payload with invalid UTF-8 is delivered with replacement characters
  // rather than dropped.
  return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<void, std::string> AppCore::emit(const std::optional<std::string>& target,
                                               std::string_view event, const Json& payload) {
  return emit_text(target, event, payload_text(payload));
}

std::expected<void, std::string> AppCore::emit_text(const std::optional<std::string>& target,
                                                    std::string_view event, std::string_view payload) {
  // The message {"event", "id", "payload"} in that order, written around the
  // payload's text, so that the payload is written once for all its pages.
  const std::string head = "{\"event\":" + payload_text(Json(event)) + ",\"id\":";
  constexpr std::string_view kLongestMiddle = "18446744073709551615,\"payload\":";
  const std::size_t longest = head.size() + kLongestMiddle.size() + payload.size() + 1;
  if (longest > kMaxPageEventBytes)
    return std::unexpected(
        fmt::format("event `{}` is too large for a page: its payload has {} bytes, at most {}", event,
                    payload.size(), kMaxPageEventBytes - (longest - payload.size())));
  for (const auto& listener : events_.recipients(event, target)) {
    BackendWindow* page = backend_->window(listener.webview_label);
    if (!page) continue;
    page->post(fmt::format("{}{},\"payload\":{}}}", head, listener.id, payload));
  }
  return {};
}

std::expected<void, std::string> AppCore::create_window(WindowConfig config, std::string origin) {
  bool visible = config.visible;
  config.visible = false;
  std::string label = config.label;
  bool focus = config.focus;
  if (auto created = backend_->create_window(NewWindow{std::move(config), std::move(origin)}); !created)
    return created;
  for (const auto& plugin : plugins_) plugin->on_window_created(label, visible);
  if (!visible) return {};
  auto window = this->window(label);
  if (!window) return std::unexpected(window.error());
  (*window)->show();
  if (focus) (*window)->set_focus();  // focus is a wish the platform may refuse
  return {};
}

Plugin* AppCore::plugin_named(std::string_view name) const {
  for (const auto& plugin : plugins_)
    if (plugin->name() == name) return plugin.get();
  return nullptr;
}

void AppCore::on_ready() {
  run_guarded([this] {
    for (const auto& window : context_.config.windows) {
      if (!window.create) continue;
      if (auto created = create_window(window, local_origin_); !created)
        panic(fmt::format("failed to create the window {}: {}", window.label, created.error()));
    }
    if (handlers_.setup) {
      App app(shared_from_this());
      if (auto ready = handlers_.setup(app); !ready) panic(ready.error());
    }
  });
}

bool AppCore::on_navigation(std::string_view webview_label, std::string_view url) {
  bool allowed = false;
  run_guarded([&] {
    AppHandle app = handle();
    allowed = std::ranges::all_of(
        plugins_, [&](const auto& plugin) { return plugin->on_navigation(app, webview_label, url); });
  });
  return allowed;
}

ContentResponse AppCore::on_content_request(std::string_view path, std::string_view origin) {
  ContentResponse response;
  response.status = 500;
  response.content_type = "text/plain";
  run_guarded([&] { response = serve_content(context_, path, origin); });
  return response;
}

void AppCore::on_menu_item(std::string_view id) {
  run_guarded([&] {
    AppHandle app = handle();
    MenuEvent event{std::string(id)};
    for (const auto& listener : handlers_.menu_listeners) listener(app, event);
  });
}

void AppCore::on_window_event(std::string_view label, WindowEvent event) {
  run_guarded([&] {
    for (const auto& plugin : plugins_) plugin->on_window_event(label, event);
    WindowHandle window(shared_from_this(), std::string(label));
    for (const auto& listener : handlers_.window_listeners) listener(window, event);
    forward_window_event_to_pages(label, event);
    switch (event.kind) {
      case WindowEvent::Kind::CloseRequested:
        // A window that is already gone needs no closing.
        if (BackendWindow* window = backend_->window(label)) backend_->close(*window);
        break;
      case WindowEvent::Kind::Destroyed:
        events_.forget_page(label);
        // The last window closed ends the application, as its user expects.
        if (backend_->window_labels().empty()) exit_now(0);
        break;
      default:
        break;
    }
  });
}

void AppCore::forward_window_event_to_pages(std::string_view label, WindowEvent event) {
  std::optional<std::string> target{std::string(label)};
  BackendWindow* window = backend_->window(label);
  switch (event.kind) {
    case WindowEvent::Kind::Resized:
      if (window) {
        Size size = window->inner_size();
        emit(target, "window:resized", Json{{"width", size.width}, {"height", size.height}});
      }
      break;
    case WindowEvent::Kind::Moved:
      if (window) {
        Position position = window->outer_position();
        emit(target, "window:moved", Json{{"x", position.x}, {"y", position.y}});
      }
      break;
    case WindowEvent::Kind::Focused:
      emit(target, "window:focus", nullptr);
      break;
    case WindowEvent::Kind::Unfocused:
      emit(target, "window:blur", nullptr);
      break;
    default:
      break;
  }
}

void AppCore::on_second_instance(std::vector<std::string> args, std::string cwd) {
  run_guarded([&] {
    AppHandle app = handle();
    for (const auto& plugin : plugins_) plugin->on_second_instance(app, args, cwd);
  });
}

// The menu's Quit goes through the same exit steps as an exit request, so the
// plugins (window state among them) still see the application end.
bool AppCore::on_exit_requested(int code) {
  run_guarded([&] { exit_now(code); });
  return true;
}

std::vector<std::string> AppCore::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& plugin : plugins_) {
    for (std::string& script : plugin->page_scripts())
      scripts.push_back(with_page_names(std::move(script), context_.config.page_names));
  }
  return scripts;
}

}  // namespace framework::detail
