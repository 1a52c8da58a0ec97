#include "devicelink/device_name.h"

#include <glib.h>

#include <memory>

#include "devicelink/utf8_text.h"

namespace quorl::devicelink {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

std::string read_device_name() {
  gchar* argv[] = {const_cast<gchar*>("hostname"), nullptr};
  gchar* raw_output = nullptr;
  GError* raw_error = nullptr;
  const bool started = g_spawn_sync(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, &raw_output, nullptr, nullptr, &raw_error);
  const std::unique_ptr<gchar, GFreeDeleter> output(raw_output);
  const std::unique_ptr<GError, GErrorDeleter> error(raw_error);
  if (!started || !output) return kFallbackDeviceName;

  const std::string_view text(output.get());
  if (!is_valid_utf8(text)) return kFallbackDeviceName;
  const std::string_view name = trim_white_space(text);
  return name.empty() ? kFallbackDeviceName : std::string(name);
}

}  // namespace quorl::devicelink
