/*
 * Runs `hostname` through GLib and turns what it prints into a trimmed UTF-8 name, or the
 * fallback.
 */
#include "devicelink/device_name.h"

#include <glib.h>

#include "devicelink/utf8_text.h"
#include "framework/glib_handles.h"
#include "framework/utf8.h"

namespace quorl::devicelink {

std::string read_device_name() {
  gchar* argv[] = {const_cast<gchar*>("hostname"), nullptr};
  gchar* raw_output = nullptr;
  GError* raw_error = nullptr;
  const bool started = g_spawn_sync(
      nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, &raw_output, nullptr, nullptr, &raw_error);
  // Both results get their owners before the first return, so each path frees them; either may
  // still be null.
  const framework::GCharPtr output(raw_output);
  const framework::GErrorPtr error(raw_error);
  if (!started || !output) return kFallbackDeviceName;

  const std::string_view text(output.get());
  if (!framework::is_valid_utf8(text)) return kFallbackDeviceName;
  // Takes off the line feed that ends the output: "box\n" becomes "box".
  const std::string_view name = trim_white_space(text);
  return name.empty() ? kFallbackDeviceName : std::string(name);
}

}  // namespace quorl::devicelink
