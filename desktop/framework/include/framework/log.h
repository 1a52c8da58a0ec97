// The application's one logging facility.
//
// Records carry a target (e.g. "app::network") and a level. Until the logging
// plugin has been initialised the facility is inactive and every record is
// dropped. Once active, a record is written when its level is enabled for its
// target. Thread-safe.
#pragma once

#include <string_view>

namespace framework::logging {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

// True once the logging plugin is initialised with a level other than Off.
bool active();
bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view text);
// Pushes buffered records out to their destinations.
void flush();

}  // namespace framework::logging
