// What the native side keeps for one page: numbered in the order added, kept
// until the page asks past it, answers never dropped, events within a bound
// with the oldest dropped first, and one warning per stall.
#include <gtest/gtest.h>

#include <string>

#include "framework/json.h"
#include "page_stream.h"

namespace framework::detail {
namespace {

std::string event(int n, std::size_t size = 0) {
  std::string message = R"({"event":"e","id":1,"payload":)" + std::to_string(n) + "}";
  if (message.size() < size) message.insert(message.size() - 1, std::string(size - message.size(), ' '));
  return message;
}

std::string answer(int call) { return R"({"call":)" + std::to_string(call) + R"(,"value":null})"; }

// The payloads and calls in a batch, as "e<n>" and "a<n>", and its next number.
std::pair<std::vector<std::string>, std::uint64_t> read(const std::string& batch) {
  Json parsed = Json::parse(batch);
  std::vector<std::string> seen;
  for (const Json& message : parsed["messages"])
    seen.push_back(message.contains("call") ? "a" + message["call"].dump() : "e" + message["payload"].dump());
  return {seen, parsed["next"].get<std::uint64_t>()};
}

using Seen = std::pair<std::vector<std::string>, std::uint64_t>;

TEST(FrameworkPageStream, KeepsEveryMessageUntilThePageAsksPastIt) {
  PageStream stream;
  EXPECT_TRUE(stream.empty());
  EXPECT_EQ(read(stream.batch()), Seen({}, 0));
  stream.add_event(event(0));
  stream.add_answer(answer(0));
  stream.add_event(event(1));
  EXPECT_EQ(read(stream.batch()), Seen({"e0", "a0", "e1"}, 3));
  // The batch did not arrive: the page asks again from where it was.
  stream.asked(std::nullopt);
  EXPECT_EQ(read(stream.batch()), Seen({"e0", "a0", "e1"}, 3));
  stream.asked(0);
  EXPECT_EQ(read(stream.batch()), Seen({"e0", "a0", "e1"}, 3));
  stream.asked(2);
  EXPECT_EQ(stream.first_in_batch(), 2u);
  stream.add_answer(answer(1));
  EXPECT_EQ(read(stream.batch()), Seen({"e1", "a1"}, 4));
  stream.asked(4);
  EXPECT_TRUE(stream.empty());
  EXPECT_EQ(stream.first_in_batch(), 4u);
  // A number past the last message lets go of everything.
  stream.add_event(event(2));
  stream.asked(99);
  EXPECT_TRUE(stream.empty());
}

TEST(FrameworkPageStream, ABatchWithNothingLeavesThePageWhereItWas) {
  EXPECT_EQ(read(PageStream::empty_batch(7)), Seen({}, 7));
}

TEST(FrameworkPageStream, EventsStayWithinTheBoundOldestFirstAndAnswersStay) {
  const std::size_t size = 100;
  PageStream stream(3 * size);
  stream.add_answer(answer(0));
  EXPECT_FALSE(stream.add_event(event(0, size)));
  EXPECT_FALSE(stream.add_event(event(1, size)));
  stream.add_answer(answer(1));
  EXPECT_FALSE(stream.add_event(event(2, size)));
  // The fourth event pushes out the oldest; answers are not counted nor dropped.
  EXPECT_TRUE(stream.add_event(event(3, size)));
  EXPECT_FALSE(stream.add_event(event(4, size)));
  EXPECT_EQ(read(stream.batch()), Seen({"a0", "a1", "e2", "e3", "e4"}, 7));
  // One event larger than the bound is not kept at all; the others stay.
  EXPECT_FALSE(stream.add_event(event(5, 3 * size + 1)));
  EXPECT_EQ(read(stream.batch()), Seen({"a0", "a1", "e2", "e3", "e4"}, 8));
}

// A page that stops asking: the warning comes at the first drop, not again
// until the page has asked in between.
TEST(FrameworkPageStream, TheFirstDropOfEachStallIsReported) {
  const std::size_t size = 100;
  PageStream stream(size);
  EXPECT_FALSE(stream.add_event(event(0, size)));
  EXPECT_TRUE(stream.add_event(event(1, size)));
  for (int n = 2; n < 10; ++n) EXPECT_FALSE(stream.add_event(event(n, size))) << n;
  EXPECT_FALSE(stream.add_event(event(10, 2 * size)));  // too large alone: dropped, the stall goes on
  stream.asked(10);
  EXPECT_FALSE(stream.add_event(event(11, size)));
  EXPECT_TRUE(stream.add_event(event(12, 2 * size)));
  EXPECT_EQ(read(stream.batch()), Seen({"e11"}, 13));
}

TEST(FrameworkPageStream, ANewDocumentStartsWithNothingButTheNumbersGoOn) {
  PageStream stream;
  stream.add_event(event(0));
  stream.add_answer(answer(0));
  stream.clear();
  EXPECT_TRUE(stream.empty());
  stream.add_event(event(1));
  EXPECT_EQ(read(stream.batch()), Seen({"e1"}, 3));
}

}  // namespace
}  // namespace framework::detail
