// A second launch brings the running instance's main window forward.
#include <gtest/gtest.h>

#include "framework/plugins.h"
#include "lib/second_instance.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

// Launches a second instance against a running application and looks at what happens to the first
// one's window `main`. The helper registers on_second_instance with the single-instance plugin,
// and each test brings the window into a known state before the launch and then reads it again.
// The launch's arguments and folder have no influence on the result, and the running application
// does not end because of it.
std::unique_ptr<framework::headless::TestApp> start_single_instance_app(
    framework::Context context = testing::shell_test_context()) {
  framework::Builder builder;
  builder.plugin(framework::single_instance_plugin(on_second_instance));
  return testing::start_shell_app(std::move(builder), std::move(context));
}

TEST(ShellSecondInstance, MinimizedMainWindowIsUnminimizedShownAndFocused) {
  auto app = start_single_instance_app();
  app->minimize("main");
  ASSERT_TRUE(app->window("main")->minimized);
  // The address among the arguments and the folder that does not exist are there to show that
  // neither keeps the window from coming forward.
  app->launch_second_instance({"quorl", "--anything", "quorl://elsewhere"}, "/nonexistent");
  auto main = app->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_FALSE(app->wait_exit(std::chrono::milliseconds(0)).has_value());
}

TEST(ShellSecondInstance, HiddenMainWindowIsShownAndFocused) {
  auto app = start_single_instance_app();
  app->open_window("notify");
  // The window is hidden and the focus given to another one first, so the checks after the launch
  // cannot pass on the starting state.
  ASSERT_TRUE(app->invoke("main", "plugin:window|hide", framework::Json::object()).has_value());
  ASSERT_TRUE(app->invoke("notify", "plugin:window|set_focus", framework::Json::object()).has_value());
  ASSERT_FALSE(app->window("main")->visible);
  app->launch_second_instance({}, "");
  auto main = app->window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_FALSE(app->window("notify")->focused);
}

TEST(ShellSecondInstance, WithoutAMainWindowNothingHappens) {
  framework::Context context = testing::shell_test_context();
  // Without configured windows no `main` is created. The launch must neither create it nor end the
  // application.
  context.config.windows.clear();
  auto app = start_single_instance_app(std::move(context));
  app->open_window("notify");
  app->launch_second_instance({"quorl"}, "/");
  EXPECT_FALSE(app->has_window("main"));
  EXPECT_FALSE(app->wait_exit(std::chrono::milliseconds(100)).has_value());
}

}  // namespace
}  // namespace quorl
