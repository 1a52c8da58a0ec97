/*
 * Lets application code on other threads reach the core and its windows, whose backend objects
 * belong to the main thread. Emitting queues a task and returns without a result, while window
 * lookups and operations wait for the main thread and hand back its answer. A window handle holds
 * the shared core and a label, not a window pointer, so each operation looks the window up again.
 */
#include "framework/app_handle.h"

#include <functional>
#include <type_traits>

#include "app_core.h"
#include "task_pool.h"

namespace framework {
namespace {

// Runs `op` on the window `label` on the main thread and waits for it.
template <class T>
std::expected<T, std::string> on_window(const std::shared_ptr<detail::AppCore>& core, std::string label,
                                        std::function<T(detail::BackendWindow&)> op) {
  return core->call_on_main<T>(
      [core = core.get(), label = std::move(label), op = std::move(op)]() -> std::expected<T, std::string> {
        auto window = core->window(label);
        // A handle can outlive its window; the lookup's error then becomes the operation's result.
        if (!window) return std::unexpected(window.error());
        // A void result cannot be passed to the expected's constructor, so the operation runs
        // first and success is returned separately.
        if constexpr (std::is_void_v<T>) {
          op(**window);
          return {};
        } else {
          return op(**window);
        }
      });
}

}  // namespace

AppHandle::AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

// The payload is written on the calling thread, and only once: the main
// thread passes its text through to the pages.
void AppHandle::emit(std::string_view event, const Json& payload) const {
  // The task runs after this call may have returned, so it owns copies of the name and payload
  // text. The nullopt stands where emit_to passes its label.
  core_->post(
      [core = core_.get(), event = std::string(event), payload = detail::AppCore::payload_text(payload)] {
        (void)core->emit_text(std::nullopt, event, payload);
      });
}

void AppHandle::emit_to(std::string_view label, std::string_view event, const Json& payload) const {
  core_->post(
      [core = core_.get(), label = std::string(label), event = std::string(event),
       payload = detail::AppCore::payload_text(payload)] { (void)core->emit_text(label, event, payload); });
}

void AppHandle::exit(int code) const { core_->request_exit(code); }

std::optional<WindowHandle> AppHandle::window(std::string_view label) const {
  auto labels = core_->call_on_main<std::vector<std::string>>(
      [core = core_.get()]() -> std::expected<std::vector<std::string>, std::string> {
        return core->backend().window_labels();
      });
  // A failed call and an unknown label both give nullopt. The labels are a snapshot: the window
  // may close before the handle is used.
  if (!labels || std::ranges::find(*labels, label) == labels->end()) return std::nullopt;
  return WindowHandle(core_, std::string(label));
}

const Context& AppHandle::context() const { return core_->context(); }

void AppHandle::spawn(std::function<void()> task) const { detail::spawn_task(std::move(task)); }

WindowHandle::WindowHandle(std::shared_ptr<detail::AppCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

std::expected<bool, std::string> WindowHandle::is_minimized() const {
  return on_window<bool>(core_, label_, &detail::BackendWindow::is_minimized);
}

std::expected<void, std::string> WindowHandle::unminimize() const {
  return on_window<void>(core_, label_, &detail::BackendWindow::unminimize);
}

std::expected<void, std::string> WindowHandle::show() const {
  return on_window<void>(core_, label_, &detail::BackendWindow::show);
}

std::expected<void, std::string> WindowHandle::set_focus() const {
  return on_window<void>(core_, label_, &detail::BackendWindow::set_focus);
}

}  // namespace framework
