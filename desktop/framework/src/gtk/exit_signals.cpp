/*
 * Gives each signal its own GLib source, which holds a raw pointer to this object.
 */
#include "gtk/exit_signals.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace framework::gtk {

ExitSignals::ExitSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    sources_.push_back(g_unix_signal_add(signal_number, &ExitSignals::on_signal, this));
}

ExitSignals::~ExitSignals() {
  // The ids are still valid here because on_signal() never asks GLib to drop its source.
  for (guint source : sources_) g_source_remove(source);
}

gboolean ExitSignals::on_signal(gpointer self) {
  static_cast<ExitSignals*>(self)->on_signal_();
  // A second request while the application is ending changes nothing.
  return G_SOURCE_CONTINUE;
}

}  // namespace framework::gtk
