/*
 * Plays a desktop backend in memory: windows, menu, notifications and page messages are kept as
 * records that can be read back, and a queue of tasks stands for the event loop. run() executes
 * the tasks one by one on its caller's thread, and window events reach the host through that same
 * queue. queue_mutex_ guards the queue and the quit state, state_mutex_ the records. Window events
 * are queued only once state_mutex_ is released, and tasks run without the queue's lock, so a task
 * may call back into the backend. init() has to come before run(), which needs the host.
 */
#include "headless_backend.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace framework::detail {
namespace {

// The left and top edges belong to the monitor, the right and bottom ones do not: on a monitor 800
// wide at x = 0, 799.5 is inside and 800 is outside.
bool on_monitor(double x, double y) {
  const Monitor& monitor = kHeadlessMonitor;
  return x >= monitor.position.x && y >= monitor.position.y && x < monitor.position.x + monitor.size.width &&
         y < monitor.position.y + monitor.size.height;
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
    // Put at the front so that the host hears on_ready() before any task that was dispatched ahead
    // of run().
    queue_.push_front([this] { host_->on_ready(); });
  }
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
      // Tested before the queue, so quitting wins over tasks still waiting. A quit() made before
      // run() ends the loop without even on_ready().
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

// The first call decides the exit code; later ones change nothing. A task already running is not
// interrupted: the loop sees the flag once it returns.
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
    if (quitting_) return;  // the loop has ended: the task is dropped, after the lock is released
    queue_.push_back(std::move(task));
  }
  // Woken after the lock is released, the loop does not wait for it again.
  queue_ready_.notify_one();
}

std::expected<void, std::string> HeadlessBackend::create_window(const NewWindow& window) {
  const WindowConfig& config = window.config;
  {
    std::lock_guard lock(state_mutex_);
    // The lookup and the insertion happen under one lock, so two threads cannot both create a
    // window with the same label.
    if (find(config.label))
      return std::unexpected(fmt::format("a window labelled {} already exists", config.label));
    headless::WindowSnapshot record;
    record.label = config.label;
    record.url = config.url;
    record.origin = window.origin;
    record.width = static_cast<int>(std::lround(config.width));
    record.height = static_cast<int>(std::lround(config.height));
    // Without a position the window is centred in the work area.
    const Monitor& monitor = kHeadlessMonitor;
    // The work area's own offset is added to half the space left over: with a work area 1000 wide
    // starting at 50 and a window 400 wide, x is 50 + (1000 - 400) / 2 = 350. Each axis is decided
    // separately, so a window may have a given x and a centred y.
    record.x = config.x ? static_cast<int>(std::lround(*config.x))
                        : monitor.work_position.x + (monitor.work_size.width - record.width) / 2;
    record.y = config.y ? static_cast<int>(std::lround(*config.y))
                        : monitor.work_position.y + (monitor.work_size.height - record.height) / 2;
    record.visible = config.visible;
    record.maximized = config.maximized;
    record.fullscreen = config.fullscreen;
    record.decorated = config.decorations;
    record.always_on_top = config.always_on_top;
    record.skip_taskbar = config.skip_taskbar;
    windows_.push_back(std::make_unique<HeadlessWindow>(*this, std::move(record)));
  }
  // Called after the lock is released, so the observer can look up the new window or take its
  // snapshot without a deadlock.
  if (window_created_observer_) window_created_observer_(config.label);
  return {};
}

// The pointer is used after the lock is released. It stays valid while other windows come and go,
// since the list holds owning pointers, but not past close() of its window.
BackendWindow* HeadlessBackend::window(std::string_view label) {
  std::lock_guard lock(state_mutex_);
  return find(label);
}

// Takes no lock itself: the caller must hold state_mutex_, which is not recursive.
HeadlessWindow* HeadlessBackend::find(std::string_view label) const {
  auto found = std::ranges::find(windows_, label, &HeadlessWindow::label);
  return found == windows_.end() ? nullptr : found->get();
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window->label());
  return labels;
}

void HeadlessBackend::close(BackendWindow& window) {
  // Copied first, because erasing the record destroys `window`, and the event still needs its
  // label.
  std::string label = window.label();
  {
    std::lock_guard lock(state_mutex_);
    std::erase_if(windows_, [&](const auto& each) { return each.get() == &window; });
  }
  queue_window_event(std::move(label), WindowEvent::Kind::Destroyed);
}

std::expected<void, std::string> HeadlessBackend::set_menu(const Menu& menu) {
  std::lock_guard lock(state_mutex_);
  menu_ = menu;
  return {};
}

std::optional<Monitor> HeadlessBackend::monitor_from_point(double x, double y) {
  if (!on_monitor(x, y)) return std::nullopt;
  return kHeadlessMonitor;
}
std::optional<Monitor> HeadlessBackend::primary_monitor() { return kHeadlessMonitor; }
std::vector<Monitor> HeadlessBackend::available_monitors() { return {kHeadlessMonitor}; }

void HeadlessBackend::deliver(const std::string& label, const std::string& message) {
  Json parsed = Json::parse(message, nullptr, false);
  // A missing event name is recorded as "", a missing id as 0, and a missing payload stays a null
  // Json.
  headless::Delivery delivery{label, parsed.value("event", ""), Json(), parsed.value("id", std::uint64_t{0})};
  if (auto payload = parsed.find("payload"); payload != parsed.end()) delivery.payload = std::move(*payload);
  {
    std::lock_guard lock(state_mutex_);
    deliveries_.push_back(std::move(delivery));
    // One flag for each delivery, at the same index: wait_delivery() relies on both lists having
    // the same length.
    taken_.push_back(false);
  }
  // Wakes every waiter, since each may be waiting for a different event and a single wake-up could
  // go to one that this message does not concern.
  delivered_.notify_all();
}

void HeadlessBackend::focus(const std::string& label) {
  std::optional<std::string> blurred;
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& window : windows_) {
      bool focus = window->label() == label;
      // Every window is told its new state, and one for which set_focused(false) returns true is
      // taken as the one that lost the focus. Its Unfocused event is queued ahead of the Focused
      // one.
      if (window->set_focused(focus) && !focus) blurred = window->label();
    }
  }
  if (blurred) queue_window_event(*blurred, WindowEvent::Kind::Unfocused);
  queue_window_event(label, WindowEvent::Kind::Focused);
}

void HeadlessBackend::queue_window_event(std::string label, WindowEvent::Kind kind) {
  dispatch([this, label = std::move(label), kind] { host_->on_window_event(label, WindowEvent{kind}); });
}

void HeadlessBackend::minimize(std::string_view label) {
  std::lock_guard lock(state_mutex_);
  if (HeadlessWindow* window = find(label)) window->minimize();
}

Backend::Status HeadlessBackend::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(state_mutex_);
  notifications_.push_back({std::string(title), std::string(body)});
  return {};
}

void HeadlessBackend::set_window_created_observer(std::function<void(const std::string&)> observer) {
  // Stored without a lock, so it has to be set before another thread can be creating windows.
  window_created_observer_ = std::move(observer);
}

std::optional<headless::WindowSnapshot> HeadlessBackend::snapshot(std::string_view label) const {
  std::lock_guard lock(state_mutex_);
  if (HeadlessWindow* window = find(label)) return window->snapshot();
  return std::nullopt;
}

std::vector<headless::Delivery> HeadlessBackend::deliveries() const {
  std::lock_guard lock(state_mutex_);
  return deliveries_;
}

std::optional<headless::Delivery> HeadlessBackend::wait_delivery(std::string_view event,
                                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_mutex_);
  std::optional<headless::Delivery> found;
  // The predicate also does the taking, under the lock, so two waiters never get the same
  // delivery. It runs before the first wait too, so a message that came earlier is found at once.
  // For deliveries a, b, a, two waits for "a" take the first and the third.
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
  if (!delivered_.wait_for(lock, timeout, [&] { return next_unread_ < deliveries_.size(); }))
    return std::nullopt;
  // This cursor is independent of the taken flags: a delivery that wait_delivery() has returned is
  // still returned here, in order of arrival.
  return deliveries_[next_unread_++];
}

void HeadlessBackend::clear_deliveries() {
  std::lock_guard lock(state_mutex_);
  deliveries_.clear();
  taken_.clear();
  // Reset along with the lists: a cursor left at 3 would make next_delivery() pass over the next
  // three messages.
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
