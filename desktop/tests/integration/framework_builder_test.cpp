// Assembling and running an application: plugin order, windows before the
// setup step, the invoke handler and the framework's own refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/panic.h"
#include "framework/plugins.h"
#include "framework_test_app.h"

namespace framework {
namespace {

using ::testing::ElementsAre;
using testing::start;
using testing::test_context;

// Each hook appends what it saw to one shared journal.
struct Journal {
  // Guards `lines`: the application's setup step runs on another thread than the test that reads
  // the journal.
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // Returns a copy made under the lock, so a matcher can walk it while hooks are still able to add
  // lines.
  std::vector<std::string> read() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

class RecordingPlugin : public Plugin {
 public:
  // Keeps only a reference to the journal, which must outlive the application. The tests declare
  // it first so that it is destroyed last.
  RecordingPlugin(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
  std::string_view name() const override { return name_; }
  std::expected<void, std::string> setup(App&) override {
    journal_.add("setup " + name_);
    return {};
  }
  // Writes its line before deciding, so a refusal shows up in the journal too.
  bool on_navigation(const AppHandle&, std::string_view, std::string_view url) override {
    journal_.add("navigation " + name_);
    return url.find(name_) == std::string_view::npos;  // refuses addresses naming it
  }

 private:
  std::string name_;
  Journal& journal_;
};

TEST(FrameworkBuilder, PluginsInOrderThenWindowsThenSetupOnce) {
  Journal journal;
  Builder builder;
  builder.plugin(std::make_unique<RecordingPlugin>("first", journal))
      .plugin(std::make_unique<RecordingPlugin>("second", journal))
      .setup([&](App& app) -> std::expected<void, std::string> {
        // The main window must already be found here, as the setup step may rely on it.
        bool has_main = app.handle().window("main").has_value();
        journal.add(has_main ? "app setup with main" : "app setup without main");
        return {};
      });
  auto app = start(builder, test_context({"main", "other"}));
  ASSERT_TRUE(app);
  // Waiting for this answer also settles the order: the setup step is over before the journal is
  // read.
  ASSERT_TRUE(app->invoke("main", "plugin:app|name", Json::object()).has_value());  // the loop is up
  // ElementsAre matches the whole list, so a setup that ran twice would fail here.
  EXPECT_THAT(journal.read(), ElementsAre("setup first", "setup second", "app setup with main"));
  EXPECT_TRUE(app->has_window("other"));
  EXPECT_TRUE(app->window("main")->visible);
}

TEST(FrameworkBuilder, NavigationAsksPluginsInOrderUntilOneRefuses) {
  Journal journal;
  Builder builder;
  builder.plugin(std::make_unique<RecordingPlugin>("first", journal))
      .plugin(std::make_unique<RecordingPlugin>("second", journal));
  auto app = start(builder);
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->navigate("main", "quorl://localhost/index.html"));
  EXPECT_FALSE(app->navigate("main", "https://first.example/"));
  EXPECT_FALSE(app->navigate("main", "https://second.example/"));
  // After the two setup lines come five navigation lines. The first address passes both plugins
  // (2), first.example is refused by "first" so "second" is not asked (1), and second.example
  // passes "first" before "second" refuses it (2).
  EXPECT_THAT(journal.read(),
              ElementsAre("setup first", "setup second", "navigation first", "navigation second",
                          "navigation first", "navigation first", "navigation second"));
}

TEST(FrameworkBuilder, FailingPluginSetupFailsTheBuild) {
  struct Failing : Plugin {
    std::string_view name() const override { return "failing"; }
    std::expected<void, std::string> setup(App&) override { return std::unexpected("no disk"); }
  };
  Builder builder;
  builder.plugin(std::make_unique<Failing>());
  // Calls build() directly because the error is expected from it, before there is an application
  // to run.
  auto app = builder.build(test_context());
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error(), "plugin failing failed to start: no disk");
}

TEST(FrameworkBuilder, FailingSetupStepEndsTheLoopAsAPanic) {
  Builder builder;
  builder.setup([](App&) -> std::expected<void, std::string> { return std::unexpected("menu refused"); });
  // Unlike a plugin's setup, this step runs inside the loop, so the start itself succeeds and the
  // failure is seen only in the exit code.
  auto app = start(builder);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->wait_exit(), kPanicExitCode);
}

TEST(FrameworkBuilder, ExitRequestEndsTheLoopWithItsCode) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  // Any code other than 0 would do; 0 is also what closing the last window gives.
  app->handle().exit(7);
  EXPECT_EQ(app->wait_exit(), 7);
}

TEST(FrameworkBuilder, ClosingTheLastWindowEndsTheApplication) {
  Builder builder;
  auto app = start(builder, test_context({"main", "notify"}));
  ASSERT_TRUE(app);
  app->request_close("notify");
  // An empty result means the loop was still running after 200 ms: one window is left, so the
  // application must go on.
  EXPECT_EQ(app->wait_exit(std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_FALSE(app->has_window("notify"));
  app->request_close("main");
  EXPECT_EQ(app->wait_exit(), 0);
}

TEST(FrameworkBuilder, SecondLaunchReachesTheCallbackOnTheMainThread) {
  // Written on the application's thread and read here without a lock, which relies on
  // launch_second_instance() returning only after the callback has run.
  std::thread::id setup_thread, callback_thread;
  std::vector<std::string> seen;
  Builder builder;
  builder
      .plugin(
          single_instance_plugin([&](const AppHandle& app, std::vector<std::string> args, std::string cwd) {
            callback_thread = std::this_thread::get_id();
            seen = args;
            // The working directory goes behind the arguments so that one comparison covers both.
            seen.push_back(cwd);
            if (auto window = app.window("main")) (void)window->unminimize();
          }))
      .setup([&](App&) -> std::expected<void, std::string> {
        setup_thread = std::this_thread::get_id();
        return {};
      });
  auto app = start(builder);
  ASSERT_TRUE(app);
  app->minimize("main");
  app->launch_second_instance({"quorl", "--flag"}, "/home/someone");
  EXPECT_THAT(seen, ElementsAre("quorl", "--flag", "/home/someone"));
  EXPECT_FALSE(app->window("main")->minimized);
  // The setup step marks the main thread for this comparison. The next check rules out that both
  // simply ran on the test's own thread.
  EXPECT_EQ(callback_thread, setup_thread);
  EXPECT_NE(callback_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace framework
