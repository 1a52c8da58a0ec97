// A page's calls run in the order the page numbered them, each once, however
// they arrive: sent again, out of order, or read late.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "call_order.h"

namespace framework::detail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Ready = std::vector<std::pair<std::uint64_t, std::string>>;

TEST(FrameworkCallOrder, RunsCallsInTheOrderNumbered) {
  CallOrder<std::string> calls;
  ASSERT_TRUE(calls.admit(0));
  EXPECT_EQ(calls.complete(0, "a"), Ready({{0, "a"}}));
  // 2 and 3 arrive before 1; 3 is read before 2.
  ASSERT_TRUE(calls.admit(2));
  ASSERT_TRUE(calls.admit(3));
  EXPECT_THAT(calls.complete(3, "d"), IsEmpty());
  ASSERT_TRUE(calls.admit(1));
  EXPECT_THAT(calls.complete(2, "c"), IsEmpty());
  EXPECT_EQ(calls.complete(1, "b"), Ready({{1, "b"}, {2, "c"}, {3, "d"}}));
}

TEST(FrameworkCallOrder, ACallSentAgainIsTakenOnce) {
  CallOrder<std::string> calls;
  ASSERT_TRUE(calls.admit(0));
  EXPECT_FALSE(calls.admit(0)) << "again while it is read";
  EXPECT_EQ(calls.complete(0, "a"), Ready({{0, "a"}}));
  EXPECT_FALSE(calls.admit(0)) << "again after it ran";
  ASSERT_TRUE(calls.admit(2));
  EXPECT_FALSE(calls.admit(2)) << "again while it waits for an earlier one";
  EXPECT_THAT(calls.complete(2, "c"), IsEmpty());
  EXPECT_FALSE(calls.admit(2)) << "again once read, still waiting";
  ASSERT_TRUE(calls.admit(1));
  EXPECT_EQ(calls.complete(1, "b"), Ready({{1, "b"}, {2, "c"}}));
}

}  // namespace
}  // namespace framework::detail
