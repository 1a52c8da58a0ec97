/*
 * Turns a system-clock time into UTC text by splitting it into whole days and the time within the
 * day.
 */
#include "mesh/message_time.h"

#include <fmt/format.h>

namespace quorl::mesh {

std::string message_time_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const seconds since_epoch = std::max(duration_cast<seconds>(when.time_since_epoch()), seconds(0));
  // For example, 90061 s is day 1 with 3661 s left, giving 1970-01-02T01:01:01Z.
  const days day_count = floor<days>(since_epoch);
  const year_month_day date{sys_days(day_count)};
  const hh_mm_ss time{since_epoch - day_count};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

}  // namespace quorl::mesh
