#include "lib/page_log.h"

#include <string>

#include "lib/log_target.h"

namespace quorl {
namespace {

// The log level that a page's level text names.
framework::logging::Level page_log_level(std::string_view level) {
  using framework::logging::Level;
  if (level == "error") return Level::Error;
  if (level == "warn") return Level::Warn;
  if (level == "debug") return Level::Debug;
  return Level::Info;
}

}  // namespace

void js_log(std::string_view level, std::string_view message) {
  framework::logging::Level log_level = page_log_level(level);
  // A level that is off (debug at the start-up level) costs no record text.
  if (!framework::logging::enabled(kLibTarget, log_level)) return;
  std::string text = "[JS] ";
  text += message;
  framework::logging::write(kLibTarget, log_level, text);
}

}  // namespace quorl
