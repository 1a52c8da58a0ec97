// AppCore: the running application behind App, AppHandle and WindowHandle.
//
// It owns the context, the plugins, the shell's handlers and the backend, and
// is the backend's host: page messages, navigations, content requests, menu
// and window events arrive here. Everything that touches the backend or the
// listener registry runs on the main thread (the thread that runs the loop;
// before the loop, the thread that built the application). post() and
// call_on_main() bring work there from any thread.
//
// An uncaught panic (or exception) in work on the main thread ends the loop
// with kPanicExitCode after the panic hook has reported it.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend.h"
#include "event_registry.h"
#include "framework/builder.h"
#include "framework/context.h"
#include "framework/plugin.h"

namespace framework::detail {

struct Handlers {
  SetupStep setup;
  InvokeHandler invoke;
  std::vector<MenuListener> menu_listeners;
  std::vector<WindowListener> window_listeners;
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Context context, std::vector<std::unique_ptr<Plugin>> plugins, Handlers handlers);
  ~AppCore() override;

  // Initialises `backend` (single-instance hand-off included) and sets the
  // plugins up in registration order. Once, on the building thread.
  std::expected<void, std::string> start(std::unique_ptr<Backend> backend);
  // Runs the loop on the calling thread, which becomes the main thread.
  int run_loop();
  // True once run_loop() has made its thread the main thread.
  bool loop_started() const { return loop_started_.load(); }

  // The core behind `app` (for the framework's own plugins and test backend).
  static const std::shared_ptr<AppCore>& of(const App& app) { return app.core_; }

  // Any thread.
  const Context& context() const { return context_; }
  // The origin of the application's own pages ("<content scheme>://localhost").
  const std::string& local_origin() const { return local_origin_; }
  AppHandle handle() { return AppHandle(shared_from_this()); }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }
  // Runs `task` on the main thread later; dropped once the loop has ended.
  void post(std::function<void()> task);
  // Runs `work` on the main thread and waits for its result (at once when
  // called there). Fails when the loop ends before it ran.
  template <class T>
  std::expected<T, std::string> call_on_main(std::function<std::expected<T, std::string>()> work);
  void request_exit(int code);

  // Main thread.
  Backend& backend() { return *backend_; }
  // The window labelled `label`, or the text "no window labelled <label>":
  // the one answer for a label that names no window.
  std::expected<BackendWindow*, std::string> window(std::string_view label) const;
  EventRegistry& events() { return events_; }
  // To every listening page (no target) or to the pages addressed by `target`.
  // Fails, reaching no page, for an event larger than kMaxPageEventBytes.
  std::expected<void, std::string> emit(const std::optional<std::string>& target, std::string_view event,
                                        const Json& payload);
  // The same with the payload already written by payload_text().
  std::expected<void, std::string> emit_text(const std::optional<std::string>& target, std::string_view event,
                                             std::string_view payload);
  // An event payload as the pages receive it (any thread).
  static std::string payload_text(const Json& payload);
  // Creates the window hidden, lets the plugins restore its state, then shows
  // it when it is (still) meant to be visible.
  std::expected<void, std::string> create_window(WindowConfig config, std::string origin);
  Plugin* plugin_named(std::string_view name) const;

  // BackendHost.
  void on_ready() override;
  void on_page_call(const Caller& caller, ReadPageCall call,
                    std::function<void(std::expected<Json, std::string>)> reply) override;
  bool on_navigation(std::string_view webview_label, std::string_view url) override;
  ContentResponse on_content_request(std::string_view path, std::string_view origin) override;
  void on_menu_item(std::string_view id) override;
  void on_window_event(std::string_view label, WindowEvent event) override;
  void on_second_instance(std::vector<std::string> args, std::string cwd) override;
  bool on_exit_requested(int code) override;
  std::vector<std::string> page_scripts() const override;

 private:
  // Runs `body`; a panic ends the loop with kPanicExitCode. False when it panicked.
  bool run_guarded(const std::function<void()>& body);
  void exit_now(int code);
  // The one place where a page call meets the access-control data: the scope
  // values that apply, or the refusal text.
  std::expected<Json, std::string> authorize_call(std::string_view command, const Caller& caller) const;
  void dispatch(Invocation& invocation, const Json& scope);
  void dispatch_plugin_command(Invocation& invocation, const Json& scope);
  void forward_window_event_to_pages(std::string_view label, WindowEvent event);

  const Context context_;
  const std::string local_origin_;
  const std::vector<std::unique_ptr<Plugin>> plugins_;
  const Handlers handlers_;
  // Set once by start() before any other thread can see this object.
  std::unique_ptr<Backend> backend_;
  std::atomic<std::thread::id> main_thread_;
  std::atomic<bool> loop_started_{false};
  std::atomic<bool> loop_ended_{false};
  EventRegistry events_;  // main thread only
  bool exiting_ = false;  // main thread only
  // The replies of calls left unanswered, never called (see Responder); main
  // thread only.
  std::vector<Responder::Sink> unanswered_;
};

template <class T>
std::expected<T, std::string> AppCore::call_on_main(std::function<std::expected<T, std::string>()> work) {
  if (on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<std::expected<T, std::string>>>();
  auto future = promise->get_future();
  post([promise, work = std::move(work)] { promise->set_value(work()); });
  // The loop may end with the task still queued: then the task is dropped and
  // its promise broken, or it is never run at all.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (loop_ended_.load()) return std::unexpected("the application is no longer running");
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected("the application is no longer running");
  }
}

}  // namespace framework::detail
