// The panic report's text and its hand-over to the hook installed before it.
#include <gtest/gtest.h>

#include "lib/panic_hook.h"

namespace quorl {
namespace {

// Checks the one-line prefix and message built from a panic's file, line and column, and that a
// hook made around an earlier one passes each panic on to it, in order and with its fields
// unchanged.
TEST(ShellPanicHook, ReportText) {
  struct Case {
    framework::PanicInfo info;
    const char* text;
  };
  // An empty message and a missing one differ: the first leaves nothing after the colon, the
  // second gets the placeholder. Newlines and percent signs pass through as they stand.
  const Case cases[] = {
      {{"src/lib/run.cpp", 12, 5, "boom"}, "PANIC at src/lib/run.cpp:12:5: boom"},
      {{"a.cpp", 1, 1, ""}, "PANIC at a.cpp:1:1: "},
      {{"a.cpp", 4294967295u, 0, std::nullopt}, "PANIC at a.cpp:4294967295:0: <non-string panic payload>"},
      {{"a.cpp", 7, 3, "two\nlines: 100%"}, "PANIC at a.cpp:7:3: two\nlines: 100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_report_text(c.info), c.text);
}

TEST(ShellPanicHook, PreviousHookGetsTheSamePanicEvenBeforeLoggingStarts) {
  std::vector<framework::PanicInfo> seen;
  framework::PanicHook hook =
      make_panic_hook([&](const framework::PanicInfo& info) { seen.push_back(info); });
  hook({"x.cpp", 3, 9, "first"});
  hook({"y.cpp", 4, 1, std::nullopt});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].file, "x.cpp");
  EXPECT_EQ(seen[0].line, 3u);
  EXPECT_EQ(seen[0].column, 9u);
  EXPECT_EQ(seen[0].text, "first");
  EXPECT_EQ(seen[1].text, std::nullopt);
}

}  // namespace
}  // namespace quorl
