// The link opener: which addresses its scope admits, and how they reach the
// system's handler (a recording xdg-open on PATH stands in for the desktop).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/opener.h"
#include "framework/plugins.h"
#include "framework_test_app.h"

namespace framework {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::start;
using testing::test_context;

// The opener's scope as the application's access data grants it.
class OpenerScope : public AccessControl {
 public:
  // Both parameters are ignored, so any request for authorization gets the same four url patterns.
  std::expected<Json, std::string> authorize(std::string_view, const Caller&) const override {
    return Json::array(
        {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}});
  }
};

// Puts a folder with a recording xdg-open first on PATH, so a test can compare what the opener
// handed over with what it asked for.
class FrameworkOpener : public ::testing::Test {
 protected:
  // The members are initialized before this body runs: the folder exists, PATH already starts with
  // it, and the log's path can be written into the script.
  FrameworkOpener() {
    // Writes each argument on a line of its own, one file per call.
    std::ofstream script(bin_.path() / "xdg-open");
    // Quoting "$@" keeps an argument with spaces whole, and a "--" line closes each call: opening
    // tel:+15550100 logs that address and then "--". An argument containing "fail" is still logged
    // before the script exits with 4.
    script << "#!/bin/sh\n"
              "log=\""
           << log_.string()
           << "\"\n"
              "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> \"$log\"; done\n"
              "printf -- '--\\n' >> \"$log\"\n"
              "case \"$1\" in *fail*) exit 4;; esac\n";
    // Flushes the script and gives up the write handle; Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    // A stream creates files without the execute bit, and without it the script could not be
    // started.
    std::filesystem::permissions(bin_.path() / "xdg-open", std::filesystem::perms::owner_all);
  }

  // Without any call the log file does not exist; the stream then yields nothing and the result is
  // an empty string.
  std::string recorded() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Declared first because the two members below use its path. Destruction runs in reverse, so
  // PATH is restored before the folder is removed.
  testing::TempDir bin_;
  std::filesystem::path log_ = bin_.path() / "calls.log";
  testing::ScopedEnv path_{"PATH", bin_.path().string() + ":" + std::getenv("PATH")};
};

TEST_F(FrameworkOpener, ScopeAdmitsOnlyItsSchemes) {
  Context context = test_context();
  context.acl = std::make_shared<OpenerScope>();
  Builder builder;
  builder.plugin(opener_plugin(OpenerOptions{}));
  auto app = start(builder, std::move(context));
  ASSERT_TRUE(app);
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"mailto:team@example.org", true},
      {"tel:+15550100", true},
      {"http://example.org/a b", true},
      {"https://example.org/?q=$(reboot)", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"HTTPS://example.org/", false},
      {"javascript:alert(1)", false},
      {"", false},
      {" https://example.org/", false},
  };
  std::string expected_log;
  for (const auto& [url, opened] : cases) {
    auto answer = app->invoke("main", "plugin:opener|open_url", {{"url", url}});
    if (opened) {
      EXPECT_EQ(answer, CommandResult(nullptr)) << url;
      // Refused addresses add nothing here, so a handler call for one of them would break the
      // comparison at the end.
      expected_log += url + "\n--\n";
    } else {
      EXPECT_EQ(answer, CommandResult(std::unexpected("Not allowed to open url " + url))) << url;
    }
  }
  // Each address reached the handler as one argument, untouched by any shell.
  EXPECT_EQ(recorded(), expected_log);
}

TEST_F(FrameworkOpener, WithoutScopeNothingOpens) {
  Builder builder;
  builder.plugin(opener_plugin(OpenerOptions{}));
  auto app = start(builder);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->invoke("main", "plugin:opener|open_url", {{"url", "https://example.org/"}}).error(),
            "Not allowed to open url https://example.org/");
  // A missing argument is reported as such, not as an address that the scope refuses.
  EXPECT_EQ(app->invoke("main", "plugin:opener|open_url", Json::object()).error(),
            "invalid args `url` for command `plugin:opener|open_url`: missing required key");
  EXPECT_EQ(app->invoke("main", "plugin:opener|open_path", {{"path", "/"}}).error(),
            "Command plugin:opener|open_path not found");
  EXPECT_EQ(recorded(), "");
}

TEST_F(FrameworkOpener, HandlerFailureIsReported) {
  // Called directly, without an application or scope. The host name contains "fail", which makes
  // the script exit with 4.
  auto failed = open_with_system("https://fail.example/");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "xdg-open failed with exit code 4");
  // This folder is not created, so the lookup ends with ENOENT, error 2. The object goes before
  // the fixture does, so the two PATH changes are undone in the right order.
  testing::ScopedEnv no_path{"PATH", (bin_.path() / "empty").string()};
  auto missing = open_with_system("https://example.org/");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "cannot start xdg-open: No such file or directory (os error 2)");
}

TEST_F(FrameworkOpener, ClickScriptIsInjectedOnlyWhenAsked) {
  EXPECT_TRUE(opener_plugin(OpenerOptions{})->page_scripts().empty());
  // The scripts can be read from the plugin itself; no application has to be built.
  auto scripts = opener_plugin(OpenerOptions{.open_links_on_click = true})->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_THAT(scripts[0], HasSubstr("plugin:opener|open_url"));
  EXPECT_THAT(scripts[0], HasSubstr("defaultPrevented"));
}

}  // namespace
}  // namespace framework
