// A refusal that anyone may repeat without end is said once, then counted:
// at most one line per interval, however many refusals come.
#include <gtest/gtest.h>

#include <string>

#include "refusal_log.h"

namespace framework::detail {
namespace {

using namespace std::chrono_literals;
using Clock = RefusalLog::Clock;

RefusalLog test_log() {
  return RefusalLog([](std::string_view what) { return "refused " + std::string(what); },
                    [](std::uint64_t count) { return "refused " + std::to_string(count) + " more"; }, 60s);
}

TEST(FrameworkRefusalLog, SaysTheFirstThenCountsTheRestOncePerInterval) {
  RefusalLog log = test_log();
  const Clock::time_point start{};
  EXPECT_EQ(log.refused("a", start), "refused a");
  EXPECT_EQ(log.due(), std::nullopt);
  for (int i = 0; i < 10'000; ++i) EXPECT_EQ(log.refused("b", start + 3s), std::nullopt);
  EXPECT_EQ(log.due(), start + 60s);
  // The count is said when due (the owner's timer), or by the next refusal
  // after the interval.
  EXPECT_EQ(log.flush(start + 60s), "refused 10000 more");
  EXPECT_EQ(log.due(), std::nullopt);
  EXPECT_EQ(log.flush(start + 61s), std::nullopt);
  EXPECT_EQ(log.refused("c", start + 70s), std::nullopt);
  EXPECT_EQ(log.refused("d", start + 121s), "refused 2 more");
}

TEST(FrameworkRefusalLog, WhatIsLeftIsSaidWhenTheOwnerGoes) {
  RefusalLog log = test_log();
  EXPECT_EQ(log.flush(Clock::time_point{}), std::nullopt);
  EXPECT_EQ(log.refused("a", Clock::time_point{}), "refused a");
  EXPECT_EQ(log.refused("b", Clock::time_point{} + 1s), std::nullopt);
  EXPECT_EQ(log.flush(Clock::time_point{} + 2s), "refused 1 more");
}

}  // namespace
}  // namespace framework::detail
