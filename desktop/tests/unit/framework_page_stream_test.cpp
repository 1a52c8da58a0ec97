// What the native side keeps for one page: numbered in the order added, in
// every batch until the page asks past it, answers never dropped, events
// within a bound with the oldest dropped first, and one warning per stall.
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

// The messages in a batch, as "<number>:e<payload>" and "<number>:a<call>".
std::vector<std::string> read(const std::string& batch) {
  std::vector<std::string> seen;
  const Json parsed = Json::parse(batch);
  for (const Json& numbered : parsed["messages"]) {
    const Json& message = numbered[1];
    seen.push_back(
        numbered[0].dump() + ":" +
        (message.contains("call") ? "a" + message["call"].dump() : "e" + message["payload"].dump()));
  }
  return seen;
}

using Seen = std::vector<std::string>;

TEST(FrameworkPageStream, KeepsEveryMessageUntilThePageAsksPastIt) {
  PageStream stream;
  EXPECT_TRUE(stream.empty());
  EXPECT_FALSE(stream.has_unsent());
  EXPECT_EQ(read(stream.batch()), Seen{});
  stream.add_event(event(0));
  stream.add_answer(answer(0));
  stream.add_event(event(1));
  EXPECT_TRUE(stream.has_unsent());
  EXPECT_EQ(read(stream.batch()), Seen({"0:e0", "1:a0", "2:e1"}));
  EXPECT_FALSE(stream.has_unsent());
  // Until the page says it has them, every batch holds them again: one whose
  // answer was lost, or one read before another, misses nothing.
  stream.asked(std::nullopt);
  stream.asked(0);
  EXPECT_EQ(read(stream.batch()), Seen({"0:e0", "1:a0", "2:e1"}));
  stream.asked(2);
  stream.add_answer(answer(1));
  EXPECT_TRUE(stream.has_unsent());
  EXPECT_EQ(read(stream.batch()), Seen({"2:e1", "3:a1"}));
  stream.asked(4);
  EXPECT_TRUE(stream.empty());
  // A number past the last message lets go of everything.
  stream.add_event(event(2));
  stream.asked(99);
  EXPECT_TRUE(stream.empty());
  EXPECT_EQ(read(PageStream::empty_batch()), Seen{});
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
  EXPECT_EQ(read(stream.batch()), Seen({"0:a0", "3:a1", "4:e2", "5:e3", "6:e4"}));
  // One event larger than the bound is not kept at all; the others stay.
  EXPECT_FALSE(stream.add_event(event(5, 3 * size + 1)));
  EXPECT_FALSE(stream.has_unsent());
  EXPECT_EQ(read(stream.batch()), Seen({"0:a0", "3:a1", "4:e2", "5:e3", "6:e4"}));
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
  EXPECT_EQ(read(stream.batch()), Seen({"11:e11"}));
}

TEST(FrameworkPageStream, ANewDocumentStartsWithNothingButTheNumbersGoOn) {
  PageStream stream;
  stream.add_event(event(0));
  stream.add_answer(answer(0));
  stream.clear();
  EXPECT_TRUE(stream.empty());
  EXPECT_FALSE(stream.has_unsent());
  stream.add_event(event(1));
  EXPECT_TRUE(stream.has_unsent());
  EXPECT_EQ(read(stream.batch()), Seen({"2:e1"}));
}

}  // namespace
}  // namespace framework::detail
