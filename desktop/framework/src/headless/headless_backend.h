// The headless backend: windows and webviews are records (HeadlessWindow),
// pages are played by tests (framework::headless::TestApp), and the main loop
// is a task queue run by the thread that calls run().
//
// Threads: the Backend methods follow backend.h (main thread, dispatch from
// any thread). The test accessors (snapshot, deliveries, notifications, menu)
// are thread-safe. Window events caused by a request are queued, as a real
// platform reports them after the fact.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "framework/headless.h"
#include "headless/headless_window.h"

namespace framework::detail {

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // Backend.
  std::expected<void, std::string> init(const Context& context, BackendHost& host,
                                        std::optional<std::string> single_instance) override;
  int run() override;
  void quit(int code) override;
  void dispatch(std::function<void()> task) override;
  std::expected<void, std::string> create_window(const NewWindow& window) override;
  BackendWindow* window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  void close(BackendWindow& window) override;
  std::expected<void, std::string> set_menu(const Menu& menu) override;
  std::optional<Monitor> monitor_from_point(double x, double y) override;
  std::optional<Monitor> primary_monitor() override;
  std::vector<Monitor> available_monitors() override;
  Status notify(std::string_view title, std::string_view body) override;

  // For the windows, on the main thread: records a message to the page of
  // `label`; gives `label` the focus and takes it from the others; reports a
  // window event later.
  void deliver(const std::string& label, const std::string& message);
  void focus(const std::string& label);
  void queue_window_event(std::string label, WindowEvent::Kind kind);

  // Test side. Called on the main thread: what a user does to a window.
  void minimize(std::string_view label);
  // Called once per created window on the main thread (TestApp registers
  // its listener for every event there).
  void set_window_created_observer(std::function<void(const std::string& label)> observer);

  // Test side, any thread.
  std::optional<headless::WindowSnapshot> snapshot(std::string_view label) const;
  std::vector<headless::Delivery> deliveries() const;
  std::optional<headless::Delivery> wait_delivery(std::string_view event, std::chrono::milliseconds timeout);
  // Deliveries in order, each once, apart from wait_delivery's bookkeeping.
  std::optional<headless::Delivery> next_delivery(std::chrono::milliseconds timeout);
  void clear_deliveries();
  std::vector<headless::Notification> notifications() const;
  std::optional<Menu> menu() const;

 private:
  // The window labelled `label`, or null; the caller holds state_mutex_.
  HeadlessWindow* find(std::string_view label) const;

  BackendHost* host_ = nullptr;  // set by init, before the loop

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;  // guarded by queue_mutex_
  bool quitting_ = false;                    // guarded by queue_mutex_
  int exit_code_ = 0;                        // guarded by queue_mutex_

  mutable std::mutex state_mutex_;
  std::condition_variable delivered_;
  std::vector<std::unique_ptr<HeadlessWindow>> windows_;  // guarded by state_mutex_; creation order
  std::vector<headless::Delivery> deliveries_;            // guarded by state_mutex_
  std::vector<bool> taken_;                               // guarded by state_mutex_
  std::size_t next_unread_ = 0;                           // guarded by state_mutex_; for next_delivery
  std::vector<headless::Notification> notifications_;     // guarded by state_mutex_
  std::optional<Menu> menu_;                              // guarded by state_mutex_

  std::function<void(const std::string&)> window_created_observer_;  // main thread only
};

}  // namespace framework::detail
