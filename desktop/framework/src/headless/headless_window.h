// HeadlessWindow: the headless backend's BackendWindow, a record
// (headless::WindowSnapshot) that requests change and queries read. There is
// one virtual monitor, kHeadlessMonitor, and its scale factor is every
// window's. Changes of position and size, and focus moving between windows,
// are reported as window events queued on the backend's loop, as a real
// platform reports them after the fact; a message to the page is recorded as
// a delivery.
//
// Threads: the BackendWindow calls on the main thread; snapshot() on any
// thread. The record is guarded by the window's own mutex, which is taken
// after the backend's state mutex, never before it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "backend_window.h"
#include "framework/headless.h"

namespace framework::detail {

class HeadlessBackend;

inline const Monitor kHeadlessMonitor{.name = "headless-1",
                                      .position = {0, 0},
                                      .size = {1920, 1080},
                                      .work_position = {0, 30},
                                      .work_size = {1920, 1050},
                                      .scale_factor = 1.0};

class HeadlessWindow final : public BackendWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, headless::WindowSnapshot record);

  const std::string& label() const override { return label_; }
  void post(std::string message) override;

  bool is_minimized() const override { return snapshot().minimized; }
  bool is_maximized() const override { return snapshot().maximized; }
  bool is_visible() const override { return snapshot().visible; }
  bool is_fullscreen() const override { return snapshot().fullscreen; }
  bool is_decorated() const override { return snapshot().decorated; }
  bool is_focused() const override { return snapshot().focused; }
  Position outer_position() const override;
  Position inner_position() const override { return outer_position(); }
  Size outer_size() const override;
  Size inner_size() const override { return outer_size(); }
  double scale_factor() const override { return kHeadlessMonitor.scale_factor; }
  std::optional<Monitor> current_monitor() const override { return kHeadlessMonitor; }

  void set_position(Position position) override;
  void set_size(Size size) override;
  void set_fullscreen(bool on) override;
  void set_maximized(bool on) override;
  void set_decorations(bool on) override;
  void show() override;
  void hide() override;
  void unminimize() override;
  void set_focus() override;
  std::expected<void, std::string> start_dragging() override { return {}; }

  // What a user does to the window (test side, main thread).
  void minimize();
  // Focus given to this window or taken from it (HeadlessBackend::focus);
  // true when it changed.
  bool set_focused(bool focused);
  headless::WindowSnapshot snapshot() const;

 private:
  void change(const std::function<void(headless::WindowSnapshot&)>& change);

  HeadlessBackend& backend_;
  const std::string label_;
  mutable std::mutex mutex_;
  headless::WindowSnapshot record_;  // guarded by mutex_
};

}  // namespace framework::detail
