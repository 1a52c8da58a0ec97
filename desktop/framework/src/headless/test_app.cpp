/*
 * Runs an application on a thread of its own so that a test can act as its pages and its user.
 * Actions cross to the application's main thread through on_main(), which waits for the result,
 * while invoke() posts its call and waits on a future with a time limit. Queries about windows,
 * deliveries, notifications and the menu read the backend's records directly from the test's
 * thread. The constructor returns once the loop is up and its first task is done; the destructor
 * asks for exit and joins the thread.
 */
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app_core.h"
#include "framework/headless.h"
#include "headless_backend.h"
#include "page_message.h"

namespace framework::headless {

// Members initialise in declaration order, and each needs the one before it: core comes from the
// stored app, and backend from core. The cast is to a reference, so an application built on
// another backend throws std::bad_cast here.
struct TestApp::Impl {
  explicit Impl(App application)
      : app(std::move(application)),
        core(detail::AppCore::of(app)),
        backend(dynamic_cast<detail::HeadlessBackend&>(core->backend())) {}

  // Runs `work` on the application's main thread and waits for it.
  template <class T>
  std::expected<T, std::string> on_main(std::function<std::expected<T, std::string>()> work) {
    return core->call_on_main<T>(std::move(work));
  }

  App app;
  std::shared_ptr<detail::AppCore> core;
  detail::HeadlessBackend& backend;
  std::thread loop;

  std::mutex mutex;
  std::condition_variable ended;
  std::optional<int> exit_code;  // guarded by mutex
};

TestApp::TestApp(App app) : impl_(std::make_unique<Impl>(std::move(app))) {
  Impl& impl = *impl_;
  // Must precede the thread: the loop's first task already creates windows, and one created before
  // the observer is set would get no listener.
  impl.backend.set_window_created_observer(
      [core = impl.core.get()](const std::string& label) { core->events().listen_to_everything(label); });
  impl.loop = std::thread([&impl] {
    int code = impl.app.run_return();
    std::lock_guard lock(impl.mutex);
    // Stored under the mutex that wait_exit() holds while it checks, so a waiter cannot miss the
    // wake-up between its check and its sleep.
    impl.exit_code = code;
    impl.ended.notify_all();
  });
  // Until the loop thread has become the main thread, calls from this thread
  // would count as made on the main thread.
  while (!impl.core->loop_started()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop's first task creates the context's windows and runs the setup
  // step; a round trip behind it means the test starts with both done.
  (void)impl.on_main<void>([]() -> std::expected<void, std::string> { return {}; });
}

// The join has to finish before impl_ is destroyed, because the loop thread uses the app, mutex
// and exit code inside it. Destroying a std::thread that is still joinable would also end the
// process.
TestApp::~TestApp() {
  impl_->core->request_exit(0);
  impl_->loop.join();
}

AppHandle TestApp::handle() const { return impl_->app.handle(); }

const std::string& TestApp::local_origin() const { return impl_->core->local_origin(); }

// Without an origin the window gets the local one. The creation result is discarded, so a test
// learns of a failure through has_window().
void TestApp::open_window(std::string label, std::optional<std::string> origin) {
  (void)impl_->on_main<void>(
      [core = impl_->core.get(), label = std::move(label), origin = origin.value_or(local_origin())] {
        WindowConfig config;
        config.label = label;
        return core->create_window(std::move(config), origin);
      });
}

bool TestApp::has_window(std::string_view label) const { return impl_->backend.snapshot(label).has_value(); }

CommandResult TestApp::invoke(std::string_view label, std::string_view command, Json args,
                              std::optional<std::string> origin, std::chrono::milliseconds timeout) {
  // Shared by the posted task and the answer callback, since the answer may come after the task
  // has returned, or after this call has given up.
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto future = answer->get_future();
  std::string page_origin = origin.value_or(local_origin());
  // The last field marks the caller as local only when its origin equals local_origin() exactly;
  // passing another origin lets a test play a remote page.
  Caller caller{std::string(label), std::string(label), page_origin, page_origin == local_origin()};
  std::string message = Json{{"cmd", command}, {"args", std::move(args)}}.dump();
  impl_->core->post(
      [core = impl_->core.get(), caller = std::move(caller), message = std::move(message), answer] {
        core->on_page_call(caller, detail::read_page_message(message),
                           [answer](CommandResult result) { answer->set_value(std::move(result)); });
      });
  // Giving up does not cancel the command: it may still run, and a late answer lands in a promise
  // that nobody reads.
  if (future.wait_for(timeout) != std::future_status::ready)
    return std::unexpected(fmt::format("no answer to {} within {} ms", command, timeout.count()));
  // When the last holder of the promise is destroyed without an answer, the future becomes ready
  // with a broken-promise error, so get() throws instead of returning a result.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(fmt::format("the application ended before answering {}", command));
  }
}

bool TestApp::navigate(std::string_view label, std::string_view url) {
  auto allowed = impl_->on_main<bool>([core = impl_->core.get(), label = std::string(label),
                                       url = std::string(url)] { return core->on_navigation(label, url); });
  // A call that could not be run counts as a refused navigation.
  return allowed.value_or(false);
}

void TestApp::choose_menu_item(std::string_view id) {
  (void)impl_->on_main<void>(
      [core = impl_->core.get(), id = std::string(id)]() -> std::expected<void, std::string> {
        core->on_menu_item(id);
        return {};
      });
}

void TestApp::request_close(std::string_view label) {
  (void)impl_->on_main<void>(
      [core = impl_->core.get(), label = std::string(label)]() -> std::expected<void, std::string> {
        core->on_window_event(label, WindowEvent{WindowEvent::Kind::CloseRequested});
        return {};
      });
}

ContentResponse TestApp::fetch(std::string_view label, std::string_view path) {
  std::string origin = local_origin();
  // The request is made with the window's own origin; an unknown label falls back to the local
  // one.
  if (auto window = impl_->backend.snapshot(label)) origin = window->origin;
  auto response = impl_->on_main<ContentResponse>([core = impl_->core.get(), path = std::string(path),
                                                   origin]() -> std::expected<ContentResponse, std::string> {
    return core->on_content_request(path, origin);
  });
  // 503 here means the main thread did not deliver a response, as opposed to a status chosen by
  // the content handler.
  if (!response)
    return ContentResponse{.status = 503, .content_type = "text/plain", .headers = {}, .body = {}};
  return *response;
}

void TestApp::minimize(std::string_view label) {
  (void)impl_->on_main<void>([this, label = std::string(label)]() -> std::expected<void, std::string> {
    impl_->backend.minimize(label);
    return {};
  });
}

void TestApp::launch_second_instance(std::vector<std::string> args, std::string cwd) {
  (void)impl_->on_main<void>([core = impl_->core.get(), args = std::move(args),
                              cwd = std::move(cwd)]() -> std::expected<void, std::string> {
    core->on_second_instance(args, cwd);
    return {};
  });
}

std::optional<WindowSnapshot> TestApp::window(std::string_view label) const {
  return impl_->backend.snapshot(label);
}

std::vector<Notification> TestApp::notifications() const { return impl_->backend.notifications(); }

std::vector<Delivery> TestApp::events() const { return impl_->backend.deliveries(); }

std::optional<Delivery> TestApp::wait_event(std::string_view event, std::chrono::milliseconds timeout) {
  return impl_->backend.wait_delivery(event, timeout);
}

std::optional<Delivery> TestApp::next_event(std::chrono::milliseconds timeout) {
  return impl_->backend.next_delivery(timeout);
}

void TestApp::clear_events() { impl_->backend.clear_deliveries(); }

std::optional<Menu> TestApp::menu() const { return impl_->backend.menu(); }

// Returns at once if the loop has already ended, and gives an empty value on timeout. The code is
// not consumed, so later calls return it again.
std::optional<int> TestApp::wait_exit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  impl_->ended.wait_for(lock, timeout, [this] { return impl_->exit_code.has_value(); });
  return impl_->exit_code;
}

}  // namespace framework::headless
