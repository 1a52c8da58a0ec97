// Turning the logging facility on (framework internal; the log plugin does it).
//
// configure() replaces the facility's destinations and levels at once; records
// written concurrently go either to the old or to the new destinations.
// flush() pushes buffered records out (before the process ends). Thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <spdlog/sinks/sink.h>

#include "framework/log.h"

namespace framework::logging {

struct Setup {
  Level level = Level::Off;
  // Per-target levels; a target also governs its "target::…" sub-targets.
  std::map<std::string, Level> target_levels;
  std::vector<spdlog::sink_ptr> sinks;
};

void configure(Setup setup);
void flush();

}  // namespace framework::logging
