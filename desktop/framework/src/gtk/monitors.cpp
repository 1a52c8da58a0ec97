/*
 * Reads monitors from GDK's default display afresh on each call and keeps no copy, so results
 * follow monitors being plugged in or rearranged. The queries share one conversion to physical
 * pixels, and without a display they give nullopt or an empty list.
 */
#include "gtk/monitors.h"

namespace framework::gtk {
namespace {

GdkDisplay* display() { return gdk_display_get_default(); }

// At scale 2, a monitor at logical (1920, 0) of 1280 by 720 is reported at (3840, 0) with 2560 by
// 1440.
detail::Position physical_position(const GdkRectangle& area, int scale) {
  return {area.x * scale, area.y * scale};
}
detail::Size physical_size(const GdkRectangle& area, int scale) {
  return {area.width * scale, area.height * scale};
}

detail::Monitor describe_monitor(GdkMonitor* monitor) {
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  detail::Monitor result;
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model, and a std::string must not be built from a null pointer.
  result.name = model ? model : "";
  result.position = physical_position(geometry, scale);
  result.size = physical_size(geometry, scale);
  result.work_position = physical_position(work, scale);
  result.work_size = physical_size(work, scale);
  result.scale_factor = scale;
  return result;
}

}  // namespace

std::optional<detail::Monitor> monitor_of_window(GdkWindow* window) {
  if (!window || !display()) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display(), window);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::optional<detail::Monitor> monitor_at_point(double x, double y) {
  for (const detail::Monitor& monitor : all_monitors()) {
    // The far edge is excluded, so monitors side by side do not both claim it: one at 0 with width
    // 1920 holds 1919.5 but not 1920. Where areas overlap, the first in GDK's order wins.
    bool inside_x = x >= monitor.position.x && x < monitor.position.x + monitor.size.width;
    bool inside_y = y >= monitor.position.y && y < monitor.position.y + monitor.size.height;
    if (inside_x && inside_y) return monitor;
  }
  return std::nullopt;
}

std::optional<detail::Monitor> primary_monitor() {
  if (!display()) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display());
  // X servers without RandR outputs (Xvfb) name no primary: the first one is.
  if (!monitor) monitor = gdk_display_get_monitor(display(), 0);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::vector<detail::Monitor> all_monitors() {
  std::vector<detail::Monitor> result;
  if (!display()) return result;
  int count = gdk_display_get_n_monitors(display());
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display(), i))
      result.push_back(describe_monitor(monitor));
  return result;
}

}  // namespace framework::gtk
