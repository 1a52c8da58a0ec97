// The check of every page call against the compiled-in access data: each
// framework and plugin command, and each of the shell's own commands, from the
// two granted windows, from a window of any other label and from a page of a
// foreign origin.
#include <gtest/gtest.h>

#include "capabilities_expected.h"
#include "framework/context.h"
#include "lib/command_router.h"
#include "manifest/capabilities.h"

namespace quorl::manifest {
namespace {

using framework::Caller;
using testing::expected_area_commands;
using testing::full_name;

// The row's name only labels failure messages. granted_window is the expected outcome and is not
// passed to authorize.
struct CallerCase {
  std::string name;
  Caller caller;
  bool granted_window;  // a window that the grants name, on the own origin
};

// The braces of a caller hold the window label, the webview label, the origin and the local flag,
// in that order. Five rows are local and two are foreign, and only the first two may use granted
// framework commands. The "settings" window with a webview labelled "main" shows that the webview
// label alone earns nothing.
const std::vector<CallerCase>& callers() {
  static const std::vector<CallerCase> cases = {
      {"main", {"main", "main", "quorl://localhost", true}, true},
      {"notify", {"notify", "notify", "quorl://localhost", true}, true},
      {"third label", {"settings", "settings", "quorl://localhost", true}, false},
      {"window label differing in case", {"Main", "Main", "quorl://localhost", true}, false},
      {"webview labelled main in another window", {"settings", "main", "quorl://localhost", true}, false},
      {"foreign origin in main", {"main", "main", "http://127.0.0.1:8080", false}, false},
      {"foreign origin in notify", {"notify", "notify", "https://example.net", false}, false},
  };
  return cases;
}

// The access control is built once for the suite and shared as a pointer to const, so the tests
// can run in any order.
class CapabilitiesAccess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { acl_ = build_access_control(); }
  static void TearDownTestSuite() { acl_.reset(); }
  static std::shared_ptr<const framework::AccessControl> acl_;
};
std::shared_ptr<const framework::AccessControl> CapabilitiesAccess::acl_;

// Each of the 192 names is tried with all seven callers. A granted command must pass for two of
// them, and a command that is not granted must fail even for those two.
TEST_F(CapabilitiesAccess, EveryFrameworkCommandFromEveryCaller) {
  std::size_t checked = 0;
  for (const auto& area : expected_area_commands()) {
    for (bool granted : {true, false}) {
      for (auto command : granted ? area.granted : area.not_granted) {
        std::string name = full_name(area.area, command);
        for (const CallerCase& c : callers()) {
          auto answer = acl_->authorize(name, c.caller);
          if (granted && c.granted_window) {
            EXPECT_TRUE(answer.has_value()) << name << " from " << c.name;
          } else {
            // A fatal assertion is needed here because the next line reads error(), which exists
            // only when there is no value.
            ASSERT_FALSE(answer.has_value()) << name << " from " << c.name;
            EXPECT_EQ(answer.error(), "Command " + name + " not allowed by ACL");
          }
        }
        ++checked;
      }
    }
  }
  // This counts commands, not calls, so a name dropped from the expected table fails here instead
  // of silently going untested.
  EXPECT_EQ(checked, 192u);
}

// Window labels play no part for these commands: even "settings" passes, while the foreign page in
// "main" is refused.
TEST_F(CapabilitiesAccess, ShellCommandsNeedTheOwnOriginOnly) {
  auto names = page_command_names();
  ASSERT_EQ(names.size(), 11u);
  for (std::string_view command : names) {
    for (const CallerCase& c : callers()) {
      auto answer = acl_->authorize(command, c.caller);
      if (c.caller.local) {
        ASSERT_TRUE(answer.has_value()) << command << " from " << c.name;
        // An allowed command without scopes answers with an empty array, not with null.
        EXPECT_EQ(*answer, framework::Json::array());
      } else {
        ASSERT_FALSE(answer.has_value()) << command << " from " << c.name;
        EXPECT_EQ(answer.error(), "Command " + std::string(command) + " not allowed by ACL");
      }
    }
  }
}

// "PLUGIN:window|show" passes because the prefix is matched with its case, while a trailing blank
// or a capital S after the real prefix makes a name without grants.
TEST_F(CapabilitiesAccess, NamesThatNothingDefines) {
  struct Case {
    std::string_view command;
    bool allowed_from_main;
  };
  // A name without the prefix reaches the shell's router, which knows it or
  // not; a "plugin:" name without grants is refused.
  const Case cases[] = {
      {"plugin:nothing|at_all", false}, {"plugin:window", false},      {"plugin:", false},
      {"PLUGIN:window|show", true},     {"no_such_command", true},     {"", true},
      {"plugin:window|show ", false},   {"plugin:window|Show", false},
  };
  const Caller main{"main", "main", "quorl://localhost", true};
  for (const Case& c : cases) {
    EXPECT_EQ(acl_->authorize(c.command, main).has_value(), c.allowed_from_main) << c.command;
  }
}

TEST_F(CapabilitiesAccess, OpenerCallsCarryTheUrlScope) {
  const Caller main{"main", "main", "quorl://localhost", true};
  auto open_url = acl_->authorize("plugin:opener|open_url", main);
  ASSERT_TRUE(open_url.has_value());
  // The comparison is on the dumped text, so the order of the four URL values counts as well.
  EXPECT_EQ(open_url->dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  auto show = acl_->authorize("plugin:window|show", main);
  ASSERT_TRUE(show.has_value());
  EXPECT_EQ(*show, framework::Json::array());
}

}  // namespace
}  // namespace quorl::manifest
