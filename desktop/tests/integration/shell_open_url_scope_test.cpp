// The link opener's scope as the pages' access data sets it: "mailto:",
// "tel:", "http://" and "https://" addresses open, every other one is refused.
#include <gtest/gtest.h>

#include "framework/plugins.h"
#include "shell_recording_opener.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

using framework::CommandResult;
using framework::Json;

TEST(ShellOpenUrlScope, OnlyTheFourUrlValuesOpen) {
  // Comes before the application because it changes PATH, and is destroyed after it, so no address
  // can reach the system's real handler.
  testing::RecordingOpener opener(0);
  framework::Builder builder;
  builder.plugin(framework::opener_plugin({}));
  auto app = testing::start_shell_app(std::move(builder));
  app->open_window("notify");
  app->open_window("settings");
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"mailto:someone@example.net", true},
      {"tel:+15550100", true},
      {"http://example.net/a", true},
      {"https://example.net/b?c", true},
      {"file:///etc/passwd", false},
      {"ftp://example.net/f", false},
      {"HTTPS://example.net/", false},
      {"javascript:alert(1)", false},
      {"mailto", false},
      {"", false},
  };
  std::vector<std::string> expected_opened;
  for (const Case& c : cases) {
    for (const char* label : {"main", "notify"}) {
      auto answer = app->invoke(label, "plugin:opener|open_url", {{"url", c.url}});
      if (c.opens) {
        EXPECT_EQ(answer, CommandResult(Json(nullptr))) << c.url << " from " << label;
        expected_opened.push_back(c.url);
      } else {
        EXPECT_EQ(answer, CommandResult(std::unexpected(std::string("Not allowed to open url ") + c.url)))
            << c.url << " from " << label;
      }
    }
    // Even an address within the scope is refused here, and with a different text: access to the
    // command is decided before the address matters.
    EXPECT_EQ(app->invoke("settings", "plugin:opener|open_url", {{"url", c.url}}),
              CommandResult(std::unexpected("Command plugin:opener|open_url not allowed by ACL")));
  }
  // Four addresses open from two windows each, so eight lines are expected, in the order of the
  // calls. A refused address that was still handed over would appear as an extra line.
  EXPECT_EQ(opener.opened(), expected_opened);
}

}  // namespace
}  // namespace quorl
