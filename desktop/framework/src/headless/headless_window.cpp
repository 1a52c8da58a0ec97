/*
 * Keeps a window's state in one record and turns requests into edits of it. Setters go through
 * change() and queries through snapshot(), which both hold the window's mutex only while they
 * touch the record. Position and size changes then queue an event on the backend. Messages and
 * focus requests go to the backend by label, and focus comes back through set_focused().
 */
#include "headless/headless_window.h"

#include <utility>

#include "headless/headless_backend.h"

namespace framework::detail {

// label_ is declared before record_, so it is copied out of the argument before the move empties
// it.
HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, headless::WindowSnapshot record)
    : backend_(backend), label_(record.label), record_(std::move(record)) {}

void HeadlessWindow::post(std::string message) { backend_.deliver(label_, message); }

Position HeadlessWindow::outer_position() const {
  // One copy supplies both coordinates, so a concurrent change cannot mix an old x with a new y.
  headless::WindowSnapshot window = snapshot();
  return {window.x, window.y};
}

Size HeadlessWindow::outer_size() const {
  headless::WindowSnapshot window = snapshot();
  return {window.width, window.height};
}

void HeadlessWindow::set_position(Position position) {
  change([&](headless::WindowSnapshot& w) { w.x = position.x, w.y = position.y; });
  backend_.queue_window_event(label_, WindowEvent::Kind::Moved);
}

void HeadlessWindow::set_size(Size size) {
  change([&](headless::WindowSnapshot& w) { w.width = size.width, w.height = size.height; });
  backend_.queue_window_event(label_, WindowEvent::Kind::Resized);
}

void HeadlessWindow::set_fullscreen(bool on) {
  change([&](headless::WindowSnapshot& w) { w.fullscreen = on; });
}
void HeadlessWindow::set_maximized(bool on) {
  change([&](headless::WindowSnapshot& w) { w.maximized = on; });
}
void HeadlessWindow::set_decorations(bool on) {
  change([&](headless::WindowSnapshot& w) { w.decorated = on; });
}
void HeadlessWindow::show() {
  change([](headless::WindowSnapshot& w) { w.visible = true; });
}
void HeadlessWindow::hide() {
  change([](headless::WindowSnapshot& w) { w.visible = false; });
}
void HeadlessWindow::unminimize() {
  change([](headless::WindowSnapshot& w) { w.minimized = false; });
}
void HeadlessWindow::minimize() {
  change([](headless::WindowSnapshot& w) { w.minimized = true; });
}
void HeadlessWindow::set_focus() { backend_.focus(label_); }

bool HeadlessWindow::set_focused(bool focused) {
  std::lock_guard lock(mutex_);
  if (record_.focused == focused) return false;
  record_.focused = focused;
  // A window that gains focus cannot stay minimized; losing focus leaves that flag alone.
  if (focused) record_.minimized = false;
  return true;
}

headless::WindowSnapshot HeadlessWindow::snapshot() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void HeadlessWindow::change(const std::function<void(headless::WindowSnapshot&)>& change) {
  std::lock_guard lock(mutex_);
  // Runs under mutex_, which is not recursive: a callback that calls snapshot() or a query would
  // deadlock.
  change(record_);
}

}  // namespace framework::detail
