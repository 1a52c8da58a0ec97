// Percent-encoding of the link's query values and reading the values of the
// browser's callback query.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devicelink/percent_encoding.h"
#include "devicelink/query_param.h"

namespace quorl::devicelink {
namespace {

TEST(DeviceLinkEncoding, EncodesEveryByteButTheUnreservedOnes) {
  // Encoding works byte by byte with capital hex digits, so "é" becomes two escapes. A blank turns
  // into %20, not "+". The last text needs its length because it starts with a NUL byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"my box", "my%20box"},
      {"\xC3\xA9", "%C3%A9"},  // é
      {"a~b_c-d.e", "a~b_c-d.e"},
      {"AZaz09", "AZaz09"},
      {"http://127.0.0.1:4711/cb", "http%3A%2F%2F127.0.0.1%3A4711%2Fcb"},
      {"a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25"},
      {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(encode_component(text), encoded);
  }
}

TEST(DeviceLinkQuery, DecodesTheFirstValueOfAKey) {
  struct Case {
    std::string query, key;
    std::optional<std::string> value;
  };
  // Pairs are split at "&" and then at the first "=", so "a=b" can be a value, and a key without
  // "=" counts as absent. "+" means a blank, but an escaped %2B stays a plus. In "%%41" the first
  // "%" has no two hex digits after it and is kept, then %41 becomes "A".
  const std::vector<Case> cases = {
      {"code=%41", "code", "A"},
      {"code=%2b%2B", "code", "++"},
      {"error=access+denied", "error", "access denied"},
      {"code=%zz", "code", "%zz"},
      {"code=ab%", "code", "ab%"},
      {"code=ab%4", "code", "ab%4"},
      {"code=%%41", "code", "%A"},
      {"code=a=b", "code", "a=b"},
      {"code=", "code", ""},
      {"STATE=x", "state", std::nullopt},
      {"state&code=1", "state", std::nullopt},
      {"state=first&state=second", "state", "first"},
      {"a=1&&code=2&", "code", "2"},
      {"", "code", std::nullopt},
      {"=x&code=y", "", "x"},
      {"code=%C3%A9", "code", "\xC3\xA9"},
      {"code=%FF", "code", "\xEF\xBF\xBD"},  // invalid UTF-8 → U+FFFD
      {"code=%E2%82A", "code",
       "\xEF\xBF\xBD"
       "A"},  // a cut-off sequence is one U+FFFD
      {"code=%00", "code", std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    // Names both query and key, since several cases share the same key.
    SCOPED_TRACE(c.query + " / " + c.key);
    EXPECT_EQ(query_param(c.query, c.key), c.value);
  }
}

}  // namespace
}  // namespace quorl::devicelink
