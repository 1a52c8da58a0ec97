// Error texts that cross from native code to a page.
//
// Errors are plain English text. An operating-system error reads as the
// system's message followed by " (os error N)"; os_error_text is the one place
// that formats it.
#pragma once

#include <string>

namespace framework {

// "Connection refused (os error 111)" for errno 111.
std::string os_error_text(int errno_value);

}  // namespace framework
