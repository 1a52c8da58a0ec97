// ExitSignals: the requests of the system and the terminal to stop the
// process, turned into the application's normal exit.
//
// SIGTERM (logout, `kill`), SIGINT (Ctrl+C) and SIGHUP (the terminal went
// away) would otherwise end the process on the spot, with the window state
// unsaved. While an ExitSignals exists, each of them calls `on_signal` on the
// main loop instead: GLib's unix signal sources note the signal in the handler
// and run the callback from the loop, so no work is done inside a signal
// handler. When it goes, the signals' default actions return.
//
// Threads: made and destroyed on the main thread, whose default main context
// runs the callback.
#pragma once

#include <glib.h>

#include <functional>
#include <vector>

namespace framework::gtk {

class ExitSignals {
 public:
  explicit ExitSignals(std::function<void()> on_signal);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  static gboolean on_signal(gpointer self);

  std::function<void()> on_signal_;
  std::vector<guint> sources_;  // GLib source ids, removed by the destructor
};

}  // namespace framework::gtk
