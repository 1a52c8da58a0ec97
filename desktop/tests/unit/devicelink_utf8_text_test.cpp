// UTF-8 checks, lossy conversion and white space as the device link reads
// request lines and the output of `hostname`.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "devicelink/utf8_text.h"
#include "framework/utf8.h"

namespace quorl::devicelink {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

TEST(DeviceLinkUtf8, ValidatesAndReplacesIllFormedParts) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r(kReplacement);
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"\xFF", false, r},
      {"\xC0\xAF", false, r + r},                  // overlong "/"
      {"\xED\xA0\x80", false, r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", false, r},                      // cut off at the end
      {"\xE2\x82x\xF0\x9F\x98", false, r + "x" + r},
      {"\x80\x80", false, r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(framework::is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(DeviceLinkUtf8, TrimsUnicodeWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"box\n", "box"},
      {" \t my box \r\n", "my box"},
      {"\xC2\xA0\xE3\x80\x80host\xE2\x80\xA8", "host"},  // U+00A0, U+3000, U+2028
      {"\x0B\x0C\xC2\x85", ""},                          // VT, FF, NEL
      {"", ""},
      {"\xE2\x80\x8Bhost", "\xE2\x80\x8Bhost"},  // U+200B is not white space
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(trim_white_space(text), trimmed);
  }
}

TEST(DeviceLinkUtf8, SplitsAtRunsOfWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("GET /cb?x=1 HTTP/1.1\r\n"), (Pieces{"GET", "/cb?x=1", "HTTP/1.1"}));
  EXPECT_EQ(split_white_space("  GET\t\t/a  "), (Pieces{"GET", "/a"}));
  EXPECT_EQ(split_white_space("GET\xC2\xA0/a?b"), (Pieces{"GET", "/a?b"}));
  EXPECT_EQ(split_white_space(" \r\n"), Pieces{});
}

}  // namespace
}  // namespace quorl::devicelink
