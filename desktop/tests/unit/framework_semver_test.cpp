// Version texts and their precedence.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "framework/semver.h"

namespace framework {
namespace {

// The numeric parts come back as numbers, while the texts after "-" and "+" are split at their
// dots into strings. Keeping "007" as text is what lets to_string() give back the input unchanged.
TEST(FrameworkSemVer, ParsesEveryPart) {
  auto version = SemVer::parse("1.22.333-rc.1+build.007");
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 22u);
  EXPECT_EQ(version->patch, 333u);
  EXPECT_EQ(version->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(version->build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(version->to_string(), "1.22.333-rc.1+build.007");
}

TEST(FrameworkSemVer, RefusesMalformedTexts) {
  // Leading zeros are refused in the three core numbers and in a numeric pre-release part
  // ("1.2.3-01"), though a build part such as "007" may have them. Surrounding spaces are not
  // trimmed away, and the last text has a major number too large for 64 bits.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "a.b.c", "1.2.3-", "1.2.3+", "1.2.3-rc..1",
        "1.2.3-01", "1.2.3-r$c", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.-3", "99999999999999999999999.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << '"' << text << '"';
  }
}

// Numeric pre-release parts compare as numbers, so 2 comes before 10, and they rank below words
// such as alpha. The last major number, 18446744073709551615, is the largest unsigned 64-bit value
// and must still parse.
TEST(FrameworkSemVer, OrdersByPrecedence) {
  // Ascending, as semantic versioning orders them, with build metadata after.
  const std::vector<std::string> ascending = {"0.9.99",
                                              "1.0.0-0",
                                              "1.0.0-2",
                                              "1.0.0-10",
                                              "1.0.0-alpha",
                                              "1.0.0-alpha.1",
                                              "1.0.0-alpha.beta",
                                              "1.0.0-beta",
                                              "1.0.0-beta.2",
                                              "1.0.0-beta.11",
                                              "1.0.0-rc.1",
                                              "1.0.0",
                                              "1.0.0+1",
                                              "1.0.0+01",
                                              "1.0.0+build",
                                              "1.0.1",
                                              "1.2.0",
                                              "1.10.0",
                                              "2.0.0",
                                              "18446744073709551615.0.0"};
  std::vector<SemVer> versions;
  for (const auto& text : ascending) {
    auto version = SemVer::parse(text);
    ASSERT_TRUE(version.has_value()) << text << ": " << version.error();
    versions.push_back(*version);
  }
  for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
    EXPECT_LT(versions[i], versions[i + 1]) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(versions[i + 1], versions[i]);
    EXPECT_EQ(versions[i], versions[i]);
  }
  // The loop above compares neighbours only. Sorting a shuffled copy also compares entries that
  // lie far apart, and gets back to the same list only if the order is consistent. The fixed seed
  // keeps the shuffle repeatable.
  auto shuffled = versions;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, versions);
}

}  // namespace
}  // namespace framework
