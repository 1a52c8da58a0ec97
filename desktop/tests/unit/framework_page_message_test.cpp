// Reading a page's message into its command and arguments: the value read is
// the one the JSON library would read, from text or a stream, and what is not
// a framework message is refused with a text that says why.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "page_message.h"

namespace framework::detail {
namespace {

ReadPageCall from_stream(const std::string& text) {
  std::istringstream stream(text);
  return read_page_message(stream);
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
    for (const ReadPageCall& call : {read_page_message(message), from_stream(message)}) {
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
      {"", "malformed page message: not valid JSON"},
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
    for (const ReadPageCall& call : {read_page_message(c.message), from_stream(c.message)}) {
      ASSERT_FALSE(call) << c.message;
      EXPECT_EQ(call.error(), c.error) << c.message;
    }
  }
}

// A message of several MiB, most of it one string, read from a stream a
// piece at a time, arrives whole.
TEST(FrameworkPageMessage, ReadsALongMessageFromAStream) {
  const std::string body(6 * 1024 * 1024 + 7, 'q');
  const std::string message = R"({"cmd":"send","args":{"body":")" + body + R"(","after":[1]}})";
  auto call = from_stream(message);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args["body"].get_ref<const std::string&>(), body);
  EXPECT_EQ(call->args["after"], Json::array({1}));
}

}  // namespace
}  // namespace framework::detail
