// The displays' monitors in the framework's terms: positions and sizes in
// physical pixels (GDK's logical pixels times the monitor's scale factor).
//
// Threads: main thread only (GDK).
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "backend.h"

namespace framework::gtk {

// The monitor showing most of `window`, or nullopt when it has none.
std::optional<detail::Monitor> monitor_of_window(GdkWindow* window);
// The monitor whose area holds the physical point (x, y).
std::optional<detail::Monitor> monitor_at_point(double x, double y);
std::optional<detail::Monitor> primary_monitor();
std::vector<detail::Monitor> all_monitors();

}  // namespace framework::gtk
