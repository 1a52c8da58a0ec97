#include "framework/error.h"

#include <cstring>

#include <fmt/format.h>

namespace framework {

std::string os_error_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r: the result may point into `buffer` or at a static text.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, errno_value);
}

}  // namespace framework
