#include "headless_backend.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace framework::detail {
namespace {

const Monitor kMonitor{.name = "headless-1",
                       .position = {0, 0},
                       .size = {1920, 1080},
                       .work_position = {0, 30},
                       .work_size = {1920, 1050},
                       .scale_factor = 1.0};

bool on_monitor(double x, double y) {
  return x >= kMonitor.position.x && y >= kMonitor.position.y &&
         x < kMonitor.position.x + kMonitor.size.width && y < kMonitor.position.y + kMonitor.size.height;
}

std::string no_window_text(std::string_view label) {
  return fmt::format("no window labelled {}", label);
}

}  // namespace

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() = default;

std::expected<void, std::string> HeadlessBackend::init(const Context&, BackendHost& host,
                                                       std::optional<std::string>) {
  // One process is one instance here: a second launch is played by the test.
  host_ = &host;
  return {};
}

int HeadlessBackend::run() {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_front([this] { host_->on_ready(); });
  }
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
      if (quitting_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(queue_mutex_);
  dropped.swap(queue_);  // destroyed after the lock is released (tasks may hold anything)
  return exit_code_;
}

void HeadlessBackend::quit(int code) {
  std::lock_guard lock(queue_mutex_);
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  queue_ready_.notify_all();
}

void HeadlessBackend::dispatch(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    if (!quitting_) {
      queue_.push_back(std::move(task));
      queue_ready_.notify_all();
      return;
    }
  }
  // The loop has ended: the task is dropped here, outside the lock.
}

std::expected<void, std::string> HeadlessBackend::create_window(const NewWindow& window) {
  const WindowConfig& config = window.config;
  {
    std::lock_guard lock(state_mutex_);
    if (std::ranges::find(windows_, config.label, &Window::label) != windows_.end())
      return std::unexpected(fmt::format("a window labelled {} already exists", config.label));
    Window record;
    record.label = config.label;
    record.url = config.url;
    record.origin = window.origin;
    record.width = static_cast<int>(std::lround(config.width));
    record.height = static_cast<int>(std::lround(config.height));
    // Without a position the window is centred in the work area.
    record.x = config.x ? static_cast<int>(std::lround(*config.x))
                        : kMonitor.work_position.x + (kMonitor.work_size.width - record.width) / 2;
    record.y = config.y ? static_cast<int>(std::lround(*config.y))
                        : kMonitor.work_position.y + (kMonitor.work_size.height - record.height) / 2;
    record.visible = config.visible;
    record.maximized = config.maximized;
    record.fullscreen = config.fullscreen;
    record.decorated = config.decorations;
    record.always_on_top = config.always_on_top;
    record.skip_taskbar = config.skip_taskbar;
    windows_.push_back(std::move(record));
  }
  if (window_created_observer_) window_created_observer_(config.label);
  return {};
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window.label);
  return labels;
}

void HeadlessBackend::post_to_page(std::string_view label, std::string message) {
  Json parsed = Json::parse(message, nullptr, false);
  std::lock_guard lock(state_mutex_);
  if (std::ranges::find(windows_, label, &Window::label) == windows_.end()) return;
  headless::Delivery delivery{std::string(label), parsed.value("event", ""),
                              parsed.value("payload", Json()), parsed.value("id", std::uint64_t{0})};
  deliveries_.push_back(std::move(delivery));
  taken_.push_back(false);
  delivered_.notify_all();
}

std::expected<void, std::string> HeadlessBackend::set_menu(const Menu& menu) {
  std::lock_guard lock(state_mutex_);
  menu_ = menu;
  return {};
}

template <class T, class Read>
std::expected<T, std::string> HeadlessBackend::read_window(std::string_view label, Read read) const {
  std::lock_guard lock(state_mutex_);
  auto found = std::ranges::find(windows_, label, &Window::label);
  if (found == windows_.end()) return std::unexpected(no_window_text(label));
  return read(*found);
}

Backend::Status HeadlessBackend::change_window(std::string_view label,
                                               const std::function<void(Window&)>& change) {
  std::lock_guard lock(state_mutex_);
  auto found = std::ranges::find(windows_, label, &Window::label);
  if (found == windows_.end()) return std::unexpected(no_window_text(label));
  change(*found);
  return {};
}

void HeadlessBackend::queue_window_event(std::string label, WindowEvent::Kind kind) {
  dispatch([this, label = std::move(label), kind] { host_->on_window_event(label, WindowEvent{kind}); });
}

std::expected<bool, std::string> HeadlessBackend::is_minimized(std::string_view label) {
  return read_window<bool>(label, [](const Window& w) { return w.minimized; });
}
std::expected<bool, std::string> HeadlessBackend::is_maximized(std::string_view label) {
  return read_window<bool>(label, [](const Window& w) { return w.maximized; });
}
std::expected<bool, std::string> HeadlessBackend::is_visible(std::string_view label) {
  return read_window<bool>(label, [](const Window& w) { return w.visible; });
}
std::expected<bool, std::string> HeadlessBackend::is_fullscreen(std::string_view label) {
  return read_window<bool>(label, [](const Window& w) { return w.fullscreen; });
}
std::expected<bool, std::string> HeadlessBackend::is_decorated(std::string_view label) {
  return read_window<bool>(label, [](const Window& w) { return w.decorated; });
}
std::expected<bool, std::string> HeadlessBackend::is_focused(std::string_view label) {
  return read_window<bool>(label, [](const Window& w) { return w.focused; });
}
std::expected<Position, std::string> HeadlessBackend::outer_position(std::string_view label) {
  return read_window<Position>(label, [](const Window& w) { return Position{w.x, w.y}; });
}
std::expected<Position, std::string> HeadlessBackend::inner_position(std::string_view label) {
  return outer_position(label);
}
std::expected<Size, std::string> HeadlessBackend::outer_size(std::string_view label) {
  return read_window<Size>(label, [](const Window& w) { return Size{w.width, w.height}; });
}
std::expected<Size, std::string> HeadlessBackend::inner_size(std::string_view label) {
  return outer_size(label);
}
std::expected<double, std::string> HeadlessBackend::scale_factor(std::string_view label) {
  return read_window<double>(label, [](const Window&) { return kMonitor.scale_factor; });
}
std::expected<std::optional<Monitor>, std::string> HeadlessBackend::current_monitor(
    std::string_view label) {
  return read_window<std::optional<Monitor>>(label, [](const Window&) { return kMonitor; });
}
std::optional<Monitor> HeadlessBackend::monitor_from_point(double x, double y) {
  if (!on_monitor(x, y)) return std::nullopt;
  return kMonitor;
}
std::optional<Monitor> HeadlessBackend::primary_monitor() { return kMonitor; }
std::vector<Monitor> HeadlessBackend::available_monitors() { return {kMonitor}; }

Backend::Status HeadlessBackend::set_position(std::string_view label, Position position) {
  auto changed = change_window(label, [&](Window& w) { w.x = position.x, w.y = position.y; });
  if (changed) queue_window_event(std::string(label), WindowEvent::Kind::Moved);
  return changed;
}

Backend::Status HeadlessBackend::set_size(std::string_view label, Size size) {
  auto changed = change_window(label, [&](Window& w) { w.width = size.width, w.height = size.height; });
  if (changed) queue_window_event(std::string(label), WindowEvent::Kind::Resized);
  return changed;
}

Backend::Status HeadlessBackend::set_fullscreen(std::string_view label, bool on) {
  return change_window(label, [&](Window& w) { w.fullscreen = on; });
}
Backend::Status HeadlessBackend::set_decorations(std::string_view label, bool on) {
  return change_window(label, [&](Window& w) { w.decorated = on; });
}
Backend::Status HeadlessBackend::set_maximized(std::string_view label, bool on) {
  return change_window(label, [&](Window& w) { w.maximized = on; });
}
Backend::Status HeadlessBackend::show(std::string_view label) {
  return change_window(label, [](Window& w) { w.visible = true; });
}
Backend::Status HeadlessBackend::hide(std::string_view label) {
  return change_window(label, [](Window& w) { w.visible = false; });
}
Backend::Status HeadlessBackend::unminimize(std::string_view label) {
  return change_window(label, [](Window& w) { w.minimized = false; });
}
Backend::Status HeadlessBackend::minimize(std::string_view label) {
  return change_window(label, [](Window& w) { w.minimized = true; });
}
Backend::Status HeadlessBackend::start_dragging(std::string_view label) {
  return change_window(label, [](Window&) {});
}

Backend::Status HeadlessBackend::set_focus(std::string_view label) {
  std::optional<std::string> blurred;
  auto changed = change_window(label, [](Window&) {});
  if (!changed) return changed;
  {
    std::lock_guard lock(state_mutex_);
    for (auto& window : windows_) {
      bool focus = window.label == label;
      if (window.focused && !focus) blurred = window.label;
      if (window.focused == focus) continue;
      window.focused = focus;
      if (focus) window.minimized = false;
    }
  }
  if (blurred) queue_window_event(*blurred, WindowEvent::Kind::Unfocused);
  queue_window_event(std::string(label), WindowEvent::Kind::Focused);
  return {};
}

Backend::Status HeadlessBackend::close(std::string_view label) {
  {
    std::lock_guard lock(state_mutex_);
    auto found = std::ranges::find(windows_, label, &Window::label);
    if (found == windows_.end()) return std::unexpected(no_window_text(label));
    windows_.erase(found);
  }
  queue_window_event(std::string(label), WindowEvent::Kind::Destroyed);
  return {};
}

Backend::Status HeadlessBackend::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(state_mutex_);
  notifications_.push_back({std::string(title), std::string(body)});
  return {};
}

void HeadlessBackend::set_window_created_observer(std::function<void(const std::string&)> observer) {
  window_created_observer_ = std::move(observer);
}

std::optional<headless::WindowSnapshot> HeadlessBackend::snapshot(std::string_view label) const {
  std::lock_guard lock(state_mutex_);
  auto found = std::ranges::find(windows_, label, &Window::label);
  if (found == windows_.end()) return std::nullopt;
  return *found;
}

std::vector<headless::Delivery> HeadlessBackend::deliveries() const {
  std::lock_guard lock(state_mutex_);
  return deliveries_;
}

std::optional<headless::Delivery> HeadlessBackend::wait_delivery(std::string_view event,
                                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_mutex_);
  std::optional<headless::Delivery> found;
  delivered_.wait_for(lock, timeout, [&] {
    for (std::size_t i = 0; i < deliveries_.size(); ++i) {
      if (taken_[i] || deliveries_[i].event != event) continue;
      taken_[i] = true;
      found = deliveries_[i];
      return true;
    }
    return false;
  });
  return found;
}

std::optional<headless::Delivery> HeadlessBackend::next_delivery(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_mutex_);
  if (!delivered_.wait_for(lock, timeout, [&] { return next_unread_ < deliveries_.size(); })) return std::nullopt;
  return deliveries_[next_unread_++];
}

void HeadlessBackend::clear_deliveries() {
  std::lock_guard lock(state_mutex_);
  deliveries_.clear();
  taken_.clear();
  next_unread_ = 0;
}

std::vector<headless::Notification> HeadlessBackend::notifications() const {
  std::lock_guard lock(state_mutex_);
  return notifications_;
}

std::optional<Menu> HeadlessBackend::menu() const {
  std::lock_guard lock(state_mutex_);
  return menu_;
}

std::unique_ptr<Backend> make_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace framework::detail
