// Placeholders of the framework's page scripts, filled in with JSON values.
#include <gtest/gtest.h>

#include <string>

#include "page_script.h"

namespace framework::detail {
namespace {

TEST(FrameworkPageScript, FillsEveryQuotedPlaceholderAndNothingElse) {
  PageNames names{.content_scheme = "app", .ipc_object = "__IPC__"};
  // A placeholder counts with its single quotes and its exact name. The longer name, the
  // double-quoted one and `@VIEW@`, which is not a page name, must therefore come through
  // unchanged.
  std::string script =
      "const a = '@IPC_OBJECT@';\n"
      "const b = window['@IPC_OBJECT@'];\n"
      "const d = '@IPC_OBJECTS@' + \"@IPC_OBJECT@\" + '@VIEW@';\n";
  EXPECT_EQ(with_page_names(script, names),
            "const a = \"__IPC__\";\n"
            "const b = window[\"__IPC__\"];\n"
            "const d = '@IPC_OBJECTS@' + \"@IPC_OBJECT@\" + '@VIEW@';\n");
}

TEST(FrameworkPageScript, ValuesGoInAsJsonLiterals) {
  struct Case {
    const char* what;
    Json value;
    const char* filled;
  };
  // The value replaces the quotes around the placeholder too, so a string brings its own double
  // quotes. The stray byte 0xff becomes U+FFFD, written EF BF BD. A value that itself contains
  // '@V@' is not filled in again.
  const Case cases[] = {
      {"quotes and a closing tag", "a'b\"</script>", R"(x = "a'b\"</script>";)"},
      {"an object", Json{{"token", "t"}, {"metadata", {{"windowLabel", "main"}}}},
       R"(x = {"token":"t","metadata":{"windowLabel":"main"}};)"},
      {"invalid UTF-8", "a\xff", "x = \"a\xef\xbf\xbd\";"},
      {"the placeholder itself", "'@V@'", R"(x = "'@V@'";)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholder("x = '@V@';", "V", c.value), c.filled) << c.what;
}

}  // namespace
}  // namespace framework::detail
