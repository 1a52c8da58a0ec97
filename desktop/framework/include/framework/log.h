// The application's one logging facility.
//
// Records carry a target (e.g. "app::network") and a level. Until the logging
// plugin has been initialised the facility is inactive and every record is
// dropped. Once active, a record is written when its level is enabled for its
// target, and has reached its destinations (the log file among them) when
// write() returns, so a process that is killed or crashes loses none of the
// lines it wrote. Thread-safe.
#pragma once

#include <string_view>

namespace framework::logging {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

// True once the logging plugin is initialised with a level other than Off.
bool active();
bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view text);
// Pushes out whatever a destination may still hold (before the process ends).
void flush();

}  // namespace framework::logging
