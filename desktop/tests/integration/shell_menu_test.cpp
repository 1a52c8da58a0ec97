// The application menu, its two items of the shell's own, and the end of the
// application when the main window closes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "framework/plugins.h"
#include "framework_test_app.h"
#include "lib/menu.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

using framework::Json;
using framework::Menu;
using framework::MenuEntry;
using framework::MenuItem;
using framework::PredefinedItem;
using framework::Separator;
using namespace std::chrono_literals;

// A readable form of an entry: "About", "-", "check_updates 'Check…' on".
std::string describe(const MenuEntry& entry) {
  if (std::holds_alternative<Separator>(entry)) return "-";
  // The checks narrow the entry step by step: get_if gives null unless a MenuItem is held, so
  // std::get below is reached only when the entry is neither a separator nor an item. It would
  // throw on any other alternative.
  if (auto* item = std::get_if<MenuItem>(&entry)) {
    // The accelerator is optional and appears only when set. The Close Tab entry therefore ends in
    // "on CmdOrCtrl+W", while the update entry ends in a bare "on" or "off".
    return item->id + " '" + item->text + "' " + (item->enabled ? "on" : "off") +
           (item->accelerator ? " " + *item->accelerator : "");
  }
  switch (std::get<PredefinedItem>(entry)) {
    case PredefinedItem::About:
      return "About";
    case PredefinedItem::Services:
      return "Services";
    case PredefinedItem::Hide:
      return "Hide";
    case PredefinedItem::HideOthers:
      return "Hide Others";
    case PredefinedItem::ShowAll:
      return "Show All";
    case PredefinedItem::Quit:
      return "Quit";
    case PredefinedItem::Cut:
      return "Cut";
    case PredefinedItem::Copy:
      return "Copy";
    case PredefinedItem::Paste:
      return "Paste";
    case PredefinedItem::SelectAll:
      return "Select All";
    case PredefinedItem::Minimize:
      return "Minimize";
  }
  // Reached only by a PredefinedItem without a case above. The "?" then shows up in the failed
  // comparison in place of a name.
  return "?";
}

// Flattens the menu into one list, with each submenu's title in brackets followed by its entries
// in order. A single vector comparison then checks titles, grouping, order and states together.
std::vector<std::string> describe(const Menu& menu) {
  std::vector<std::string> lines;
  for (const auto& submenu : menu.submenus) {
    lines.push_back("[" + submenu.title + "]");
    for (const auto& entry : submenu.entries) lines.push_back(describe(entry));
  }
  return lines;
}

// Starts a fresh application for each plugins section, because the menu's state depends on the
// configuration given at build time, and compares the whole menu so that a missing, extra or moved
// entry fails too.
TEST(ShellMenu, MenuIsBuiltOnceWithCheckForUpdatesEnabledOnlyWithTheUpdaterKey) {
  struct Case {
    const char* name;
    Json plugins;
    bool enabled;
  };
  // The updater entry's value is not looked at; an unreachable endpoint keeps
  // the background checks from finding anything.
  const Json updater = {{"endpoints", {"https://127.0.0.1:9/latest.json"}}, {"pubkey", "x"}};
  // The last two keys differ from "updater" only by a capital letter and by a trailing space; both
  // must leave the item off, so the key has to match exactly.
  const Case cases[] = {
      {"no plugins", Json::object(), false},
      {"updater", {{"updater", updater}}, true},
      {"Updater", {{"Updater", updater}}, false},
      {"other plugin only", {{"updater ", updater}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = testing::start_shell_app(framework::Builder{}, testing::shell_test_context(c.plugins));
    ASSERT_TRUE(app->has_window("main"));
    auto menu = app->menu();
    ASSERT_TRUE(menu.has_value());
    std::string check = std::string("check_updates 'Check for Updates\u2026' ") + (c.enabled ? "on" : "off");
    std::vector<std::string> expected = {
        "[Quorl]",  "About",      "-",        check,         "-",
        "Services", "-",          "Hide",     "Hide Others", "Show All",
        "-",        "Quit",       "[Edit]",   "Cut",         "Copy",
        "Paste",    "Select All", "[Window]", "Minimize",    "close_tab 'Close Tab' on CmdOrCtrl+W"};
    EXPECT_EQ(describe(*menu), expected);
  }
}

// Holds a token while the application that owns it lives.
class LifetimeToken final : public framework::Plugin {
 public:
  // Shares ownership of the token. The plugin goes away with the application that holds it, and a
  // weak_ptr kept outside can observe that.
  explicit LifetimeToken(std::shared_ptr<int> token) : token_(std::move(token)) {}
  std::string_view name() const override { return "lifetime-token"; }

 private:
  // Not read anywhere; only its release matters.
  std::shared_ptr<int> token_;
};

// Setting the menu fails once the application's loop has ended: setup_app
// returns that error, and neither the start-up line nor the update thread
// (which would hold the application for good) comes after it.
TEST(ShellMenu, AMenuThatCannotBeSetEndsTheSetupThere) {
  // Declared before everything that writes into it, so the folder outlives the application and its
  // log file.
  framework::testing::TempDir data;
  framework::testing::ScopedEnv xdg_data{"XDG_DATA_HOME", data.path().string()};
  auto token = std::make_shared<int>(0);
  // Taken before the token moves into the plugin. From then on the application's plugin holds the
  // only strong reference, and this pointer expires when the last holder of the application lets
  // go.
  const std::weak_ptr<int> application_alive = token;
  framework::Builder builder;
  builder.plugin(framework::log_plugin(
      {.level = framework::logging::Level::Info, .max_file_size = 1 << 20, .target_levels = {}}));
  // The shell's hooks are not added to this builder, so setup_app does not run by itself and the
  // call further down is the only one.
  builder.plugin(std::make_unique<LifetimeToken>(std::move(token)));
  const Json updater = {{"endpoints", {"https://127.0.0.1:9/latest.json"}}, {"pubkey", "x"}};
  auto built = builder.build(testing::shell_test_context({{"updater", updater}}));
  ASSERT_TRUE(built.has_value()) << built.error();
  // A second handle to the same application, copied before the first is moved into the TestApp. It
  // stays usable after the loop has ended, which is the state this test needs.
  std::optional<framework::App> app = *built;
  {
    // The inner block runs the loop to its end and destroys the TestApp, so that setup_app
    // afterwards meets an application that no longer runs.
    framework::headless::TestApp running(std::move(*built));
    running.handle().exit(0);
    ASSERT_EQ(running.wait_exit(), 0);
  }

  const auto set_up = setup_app(*app);
  ASSERT_FALSE(set_up.has_value());
  EXPECT_EQ(set_up.error(), "the application is no longer running");
  // The data folder belongs to this test alone, so finding no start-up line means that setup_app
  // returned before writing it.
  EXPECT_EQ(testing::shell_log_text(data.path()).find("Starting Quorl desktop"), std::string::npos);
  // Drops the test's own handle. Had setup gone on to start the update thread, that thread's
  // handle would keep the token alive and the next check would fail.
  app.reset();
  EXPECT_TRUE(application_alive.expired()) << "something still holds the application";
}

// Three windows are open, one of them with a label that merely begins with "main", so an event
// sent to all windows or matched by prefix would be noticed.
TEST(ShellMenu, CloseTabReachesOnlyTheMainWindowWithANullPayload) {
  auto app = testing::start_shell_app(framework::Builder{});
  app->open_window("notify");
  app->open_window("main-2");
  app->choose_menu_item("close_tab");
  auto delivery = app->wait_event("menu:close-tab");
  ASSERT_TRUE(delivery.has_value());
  EXPECT_EQ(delivery->webview_label, "main");
  EXPECT_TRUE(delivery->payload.is_null());
  // The wait above returns at the first delivery. This pause gives a wrongly sent second one time
  // to arrive before the count.
  std::this_thread::sleep_for(100ms);
  std::size_t deliveries = 0;
  // Each comparison adds 0 or 1. The list includes the delivery already waited for, so the right
  // total is 1, not 0.
  for (const auto& event : app->events()) deliveries += event.event == "menu:close-tab";
  EXPECT_EQ(deliveries, 1u);
}

// Chooses the item twice before waiting for anything, so a second choice that was merged into a
// check still running would leave the second wait empty.
TEST(ShellMenu, EachCheckForUpdatesStartsACheckOfItsOwn) {
  auto app = testing::start_shell_app(framework::Builder{});
  app->choose_menu_item("check_updates");
  app->choose_menu_item("check_updates");
  // Without an updater each check reports its error; one outcome per choice.
  auto first = app->wait_event("update://error");
  auto second = app->wait_event("update://error");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(first->payload.is_string());
}

TEST(ShellMenu, OtherMenuIdsDoNothing) {
  auto app = testing::start_shell_app(framework::Builder{});
  // Lets events from the start-up settle, so that they fall into the count taken next and not into
  // the difference.
  std::this_thread::sleep_for(100ms);
  auto before = app->events().size();
  // Near misses of the two known ids: a different case, a trailing space, a missing last letter,
  // the name of a predefined entry and an empty id. None may cause an event or end the
  // application.
  for (const char* id : {"Close_tab", "close_tab ", "check_update", "quit", ""}) {
    app->choose_menu_item(id);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app->events().size(), before);
  EXPECT_FALSE(app->wait_exit(0ms).has_value());
}

// Closes the secondary window first to show that it leaves the application running, then opens no
// other before closing the main one.
TEST(ShellWindowEvents, ClosingTheMainWindowExitsWithZeroWhileOthersAreOpen) {
  auto app = testing::start_shell_app(framework::Builder{});
  app->open_window("notify");
  app->request_close("notify");
  // An exit would show up as a value; an empty result after 300 ms means the application is still
  // running.
  EXPECT_FALSE(app->wait_exit(300ms).has_value());
  app->request_close("main");
  EXPECT_EQ(app->wait_exit(), 0);
}

// The labels differ from "main" by case, by a trailing space or by a missing letter. Closing any
// of these windows must not count as closing the main one, which stays open throughout.
TEST(ShellWindowEvents, OnlyTheLabelMainEndsTheApplication) {
  auto app = testing::start_shell_app(framework::Builder{});
  for (const char* label : {"Main", "main ", "mai", "notify"}) {
    app->open_window(label);
    app->request_close(label);
  }
  EXPECT_FALSE(app->wait_exit(300ms).has_value());
}

}  // namespace
}  // namespace quorl
