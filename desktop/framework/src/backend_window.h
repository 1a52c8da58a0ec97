// BackendWindow: one window of a backend with its one webview, which has the
// window's label. A backend hands out one object per window
// (Backend::window) and keeps it until the core closes the window; the core
// looks windows up by label and answers for a label that names none, so no
// operation here fails for want of its window.
//
// Positions and sizes are physical pixels (logical × scale factor); the outer
// position is the frame's, the inner size the client area's, so a position
// and size read back and set again restore the same place. Requests take
// effect as the platform allows: a window manager may refuse or adjust them,
// and a backend reports what actually changed as window events
// (BackendHost::on_window_event), after the fact.
//
// Threads: main thread only.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace framework::detail {

struct Position {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};
struct Monitor {
  std::string name;
  Position position;  // physical pixels
  Size size;
  Position work_position;
  Size work_size;
  double scale_factor = 1.0;
};

class BackendWindow {
 public:
  virtual ~BackendWindow() = default;

  virtual const std::string& label() const = 0;
  // Hands a message (IPC wire format) to the window's page.
  virtual void post(std::string message) = 0;

  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_focused() const = 0;
  virtual Position outer_position() const = 0;
  virtual Position inner_position() const = 0;
  virtual Size outer_size() const = 0;
  virtual Size inner_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  virtual void set_position(Position position) = 0;
  virtual void set_size(Size size) = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_maximized(bool on) = 0;
  virtual void set_decorations(bool on) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  // Lets the user move the window with the pointer; fails when no mouse
  // button is held on it.
  virtual std::expected<void, std::string> start_dragging() = 0;
};

}  // namespace framework::detail
