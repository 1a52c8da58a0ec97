// Reading what a page sends into commands and their arguments: one message, or
// a batch of them; the value read is the one the JSON library would read,
// from text or a stream, and what is not a framework message is refused with
// a text that says why.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "page_message.h"

namespace framework::detail {
namespace {

// The one call of `message`, read in each way a page's message is read: on
// its own, in a batch of one from text, and from a stream.
std::vector<ReadPageCall> read_each_way(const std::string& message) {
  std::istringstream stream("[" + message + "]");
  return {read_page_message(message), read_page_batch("[" + message + "]", 1)[0],
          read_page_batch(stream, 1)[0]};
}

TEST(FrameworkPageMessage, ReadsTheCommandAndArgumentsAsTheJsonLibraryDoes) {
  const char* args_cases[] = {
      R"({})",
      R"({"nick":"ada","chans":["a","b"],"n":-1,"big":18446744073709551615,"x":0.5,"t":true,"f":false,"z":null})",
      R"({"z":1,"a":{"y":[[],[{}],[1,[2,[3]]]],"b":{"c":{"d":"é ✓ \u2028 \"q\""}}}})",
      R"({"same":1,"other":2,"same":3})",  // the last value of a repeated key wins, as with the library
      R"([1,2,3])",
      R"("just text")",
  };
  for (const char* args : args_cases) {
    const std::string message = std::string(R"({"cmd":"do_it","args":)") + args + "}";
    for (const ReadPageCall& call : read_each_way(message)) {
      ASSERT_TRUE(call) << message << ": " << call.error();
      EXPECT_EQ(call->command, "do_it");
      EXPECT_EQ(call->args, Json::parse(args)) << message;
      EXPECT_EQ(call->args.dump(), Json::parse(args).dump()) << "member order of " << message;
    }
  }
}

TEST(FrameworkPageMessage, MissingOrNullArgumentsAreAnEmptyObject) {
  for (const char* message : {R"({"cmd":"x"})", R"({"cmd":"x","args":null})", R"({"args":null,"cmd":"x"})"}) {
    auto call = read_page_message(message);
    ASSERT_TRUE(call) << message;
    EXPECT_EQ(call->args, Json::object()) << message;
  }
}

TEST(FrameworkPageMessage, RefusesWhatIsNotAFrameworkMessage) {
  struct Case {
    const char* message;
    const char* error;
  };
  const Case cases[] = {
      {R"({"cmd":"x")", "malformed page message: not valid JSON"},
      {R"({"cmd":"x"} trailing)", "malformed page message: not valid JSON"},
      {"\xFF", "malformed page message: not valid JSON"},
      {R"(["cmd","x"])", "malformed page message: not a JSON object"},
      {R"("cmd")", "malformed page message: not a JSON object"},
      {R"({"args":{}})", "malformed page message: `cmd` must be a non-empty string"},
      {R"({"cmd":""})", "malformed page message: `cmd` must be a non-empty string"},
      {R"({"cmd":7})", "malformed page message: `cmd` must be a non-empty string"},
  };
  for (const Case& c : cases) {
    for (const ReadPageCall& call : read_each_way(c.message)) {
      ASSERT_FALSE(call) << c.message;
      EXPECT_EQ(call.error(), c.error) << c.message;
    }
  }
}

// A batch holds the calls a page made at once, in the order made; one that
// is not a batch of as many calls as the page said gives each call the error.
TEST(FrameworkPageMessage, ReadsABatchInOrder) {
  auto calls = read_page_batch(R"([{"cmd":"a"},{"cmd":"b","args":{"n":1}},{"cmd":""}])", 3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]->command, "a");
  EXPECT_EQ(calls[1]->args, (Json{{"n", 1}}));
  EXPECT_EQ(calls[2].error(), "malformed page message: `cmd` must be a non-empty string");

  struct Case {
    const char* batch;
    std::size_t count;
    const char* error;
  };
  const Case cases[] = {
      {R"([{"cmd":"a"}])", 2, "malformed page message: not a batch of 2 messages"},
      {R"({"cmd":"a"})", 1, "malformed page message: not a batch of 1 messages"},
      {R"([{"cmd":"a"})", 1, "malformed page message: not valid JSON"},
      {"", 2, "malformed page message: not valid JSON"},
  };
  for (const Case& c : cases) {
    auto refused = read_page_batch(c.batch, c.count);
    ASSERT_EQ(refused.size(), c.count) << c.batch;
    for (const ReadPageCall& call : refused) EXPECT_EQ(call.error(), c.error) << c.batch;
  }
}

// A batch of several MiB, most of it one string, read from a stream a piece
// at a time, arrives whole.
TEST(FrameworkPageMessage, ReadsALongBatchFromAStream) {
  const std::string body(6 * 1024 * 1024 + 7, 'q');
  std::istringstream stream(R"([{"cmd":"send","args":{"body":")" + body +
                            R"(","after":[1]}},{"cmd":"next"}])");
  auto calls = read_page_batch(stream, 2);
  ASSERT_TRUE(calls[0]) << calls[0].error();
  EXPECT_EQ(calls[0]->args["body"].get_ref<const std::string&>(), body);
  EXPECT_EQ(calls[0]->args["after"], Json::array({1}));
  EXPECT_EQ(calls[1]->command, "next");
}

}  // namespace
}  // namespace framework::detail
