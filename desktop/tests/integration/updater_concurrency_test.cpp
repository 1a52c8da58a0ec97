// Background, menu and page checks running at once (also run under
// ThreadSanitizer): each builds its own updater and shares only the
// application handle; the update loop never waits for a check.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "../support/updater/update_test_env.h"
#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/updater.h"
#include "lib/command_router.h"
#include "lib/menu.h"
#include "shell_test_app.h"
#include "updater/update_checks.h"

namespace quorl::updater {
namespace {

using framework::Json;
using framework::headless::TestApp;
using namespace updater_test;
using namespace std::chrono_literals;

// Runs the update loop, menu choices and page calls against one application and a local update
// server, and counts the events that come out. start builds an application with only the router,
// the menu handler and the updater plugin, so the checks made are the test's own. The tests run
// update_loop on a thread of their own with short intervals and end it through its stop token
// before the application goes away.
class UpdaterConcurrency : public ::testing::Test {
 public:
  std::unique_ptr<TestApp> start() {
    framework::Builder builder;
    builder.plugin(framework::updater_plugin(test_settings(server, temp.path())));
    builder.invoke_handler(route_command);
    builder.on_menu_event(handle_menu_event);
    auto app = builder.build(
        testing::shell_test_context({{"updater", updater_entry({server.url("/latest.json")}, "unused")}}));
    if (!app) throw std::runtime_error("the test application did not build: " + app.error());
    return std::make_unique<TestApp>(std::move(*app));
  }
  // Goes through every delivery recorded so far, so a count can only grow as long as the events
  // are not cleared.
  std::size_t count(const TestApp& app, std::string_view event) const {
    std::size_t n = 0;
    for (const auto& delivery : app.events()) n += delivery.event == event;
    return n;
  }
  // Polls for up to 500 × 10 ms, about five seconds, and evaluates the condition once more at the
  // end, so a change during the last pause still counts.
  static bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
  }

  UpdateServer server;
  TempDir temp;
  // A release newer than the running version. The tests here only check and do not install, so its
  // address and signature are placeholders that nothing follows.
  Json newer = json_route(description("0.3.0", "https://127.0.0.1/p.exe", "s"));
};

TEST_F(UpdaterConcurrency, TheLoopKeepsItsRhythmWhileACheckHangs) {
  // A copy of the good answer whose body is held back, which keeps the check that receives it
  // waiting.
  Json hanging = newer;
  hanging["body_delay"] = 5;
  server.serve({{"/latest.json", hanging}});
  auto app = start();
  // The thread has its own copy of the handle. It is declared after the application, so on an
  // early return it is stopped and joined before the application is destroyed.
  std::jthread loop([handle = app->handle()](std::stop_token stop) {
    update_loop(handle, {.first_delay = 0ms, .period = 100ms}, stop);
  });
  // Waits for the first request before the route is changed; otherwise the first check might get
  // the quick answer and nothing would hang.
  ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));
  server.serve({{"/latest.json", newer}});
  // Checks go on every 100 ms beside the first one, which still waits.
  EXPECT_TRUE(eventually([&] { return count(*app, "update://available") >= 3; }));
  loop.request_stop();
  loop.join();
  // Three checks that reported plus the one still waiting make at least four requests.
  EXPECT_GE(server.requests().size(), 4u);
}

TEST_F(UpdaterConcurrency, MenuPageAndBackgroundChecksRunSideBySide) {
  server.serve({{"/latest.json", newer}});
  auto app = start();
  std::jthread loop([handle = app->handle()](std::stop_token stop) {
    update_loop(handle, {.first_delay = 0ms, .period = 20ms}, stop);
  });
  // Each page call blocks until it is answered, so each runs on a thread of its own while this one
  // goes on choosing menu items.
  std::vector<std::future<framework::CommandResult>> pages;
  for (int i = 0; i < 6; ++i) {
    pages.push_back(std::async(std::launch::async,
                               [&app] { return app->invoke("main", "check_for_updates", Json::object()); }));
    app->choose_menu_item("check_updates");
  }
  // Collects the answers before the loop is stopped, so page calls and background checks really
  // overlap.
  for (auto& page : pages) EXPECT_EQ(page.get(), framework::CommandResult(Json("0.3.0")));
  // Six from the menu, at least one from the background.
  EXPECT_TRUE(eventually([&] { return count(*app, "update://available") >= 7; }));
  loop.request_stop();
  loop.join();
  // With the server always offering the release, either of these events would mean that parallel
  // checks disturbed one another.
  EXPECT_EQ(count(*app, "update://none") + count(*app, "update://error"), 0u);
  for (const auto& delivery : app->events()) {
    if (delivery.event == "update://available") {
      EXPECT_EQ(delivery.payload, "0.3.0");
    }
  }
}

}  // namespace
}  // namespace quorl::updater
