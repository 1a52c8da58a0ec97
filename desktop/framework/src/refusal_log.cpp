/*
 * Paces the log lines for repeated refusals: refused() words the first at once and counts the
 * rest, and flush() turns the count into one line and restarts the interval.
 */
#include "refusal_log.h"

namespace framework::detail {

std::optional<std::string> RefusalLog::refused(std::string_view what, Clock::time_point now) {
  if (!last_said_) {
    last_said_ = now;
    return first_(what);
  }
  ++unsaid_;
  if (now - *last_said_ < interval_) return std::nullopt;
  return flush(now);
}

std::optional<RefusalLog::Clock::time_point> RefusalLog::due() const {
  if (unsaid_ == 0) return std::nullopt;
  // last_said_ holds a value here, because refused() sets it before it ever raises the count.
  return *last_said_ + interval_;
}

std::optional<std::string> RefusalLog::flush(Clock::time_point now) {
  if (unsaid_ == 0) return std::nullopt;
  last_said_ = now;
  return more_(std::exchange(unsaid_, 0));
}

}  // namespace framework::detail
