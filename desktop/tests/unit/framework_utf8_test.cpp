// The UTF-8 check: every ill-formed sequence is refused, also after a NUL byte
// (which GLib's own validator would stop at).
#include <gtest/gtest.h>

#include <string>

#include "framework/utf8.h"

namespace framework {
namespace {

TEST(FrameworkUtf8, RefusesEverythingThatIsNotUtf8) {
  for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << ::testing::PrintToString(bad);
    EXPECT_FALSE(is_valid_utf8("ok" + std::string(1, '\0') + bad));
  }
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80\xC3\xA9\x7F"));
  EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace framework
