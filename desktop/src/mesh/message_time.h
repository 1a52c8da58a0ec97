// The time of sending that a nearby message carries.
//
// Whole seconds of the given system-clock time in UTC, proleptic Gregorian
// calendar, no leap seconds: "YYYY-MM-DDTHH:MM:SSZ", the year zero-padded to
// at least four digits. A time before 1970 reads as 1970-01-01T00:00:00Z.
// Pure.
#pragma once

#include <chrono>
#include <string>

namespace quorl::mesh {

std::string message_time_text(std::chrono::system_clock::time_point when);

}  // namespace quorl::mesh
