// The name under which this desktop asks to be linked: the output of the
// system command `hostname` (found on PATH, run without a shell, standard
// error discarded, exit status ignored), trimmed of white space at both ends.
// When the command cannot be started, prints no valid UTF-8, or prints only
// white space, the name is kFallbackDeviceName. Never empty. Blocks until the
// command ends; thread-safe.
#pragma once

#include <string>

namespace quorl::devicelink {

inline constexpr const char* kFallbackDeviceName = "Quorl desktop";

std::string read_device_name();

}  // namespace quorl::devicelink
