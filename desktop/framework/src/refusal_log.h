// RefusalLog: says a kind of refusal once, then counts.
//
// Anything a page, a frame or another origin can send without limit (a
// request without the page's token, a request for another host) must not be
// able to fill the log and rotate it away. The first refusal is said at once
// in its own words; those after it are counted and said as one line with
// their number, at most once per `interval`: when a refusal comes after the
// interval has passed, when the owner's timer fires at due(), or, for what
// is left, when the owner goes (flush()).
//
// Threads: one thread at a time (the main thread). Time is given, so that a
// test needs no clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace framework::detail {

inline constexpr std::chrono::minutes kRefusalLogInterval{1};

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  // `first`: the line for the first refusal, from what it refused. `more`:
  // the line for a number of refusals after it.
  using First = std::function<std::string(std::string_view what)>;
  using More = std::function<std::string(std::uint64_t count)>;
  RefusalLog(First first, More more, Clock::duration interval = kRefusalLogInterval)
      : first_(std::move(first)), more_(std::move(more)), interval_(interval) {}

  // One more refusal, of `what`, at `now`: the line to log now, if any.
  std::optional<std::string> refused(std::string_view what, Clock::time_point now);
  // When the count not yet said is due (none when there is none).
  std::optional<Clock::time_point> due() const;
  // The count not yet said, as its line, if any; it is said then.
  std::optional<std::string> flush(Clock::time_point now);

 private:
  First first_;
  More more_;
  Clock::duration interval_;
  std::optional<Clock::time_point> last_said_;
  std::uint64_t unsaid_ = 0;
};

}  // namespace framework::detail
