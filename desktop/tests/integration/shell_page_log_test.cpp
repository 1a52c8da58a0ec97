// The page's log lines, the start-up line and panic reports in the log file
// that the logging plugin writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "framework/log.h"
#include "framework/panic.h"
#include "framework/plugins.h"
#include "lib/panic_hook.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

using framework::Json;
using ::testing::HasSubstr;
using ::testing::Not;

// An application with the logging plugin at the start-up level, writing into
// a data folder of its own.
class ShellLog : public ::testing::Test {
 protected:
  // The folder's name joins the process id and the test's name, so tests running side by side do
  // not share a log. Leftovers of an earlier run are removed, since the tests search the whole
  // file.
  void SetUp() override {
    data_home_ = std::filesystem::temp_directory_path() /
                 ("shell-log-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_home_);
    std::filesystem::create_directories(data_home_);
    // Must be set before the application is built, because the logging plugin places its file
    // below this folder.
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    framework::Builder builder;
    builder.plugin(framework::log_plugin(
        {.level = framework::logging::Level::Info, .max_file_size = 10'000'000, .target_levels = {}}));
    framework::Context context = testing::shell_test_context();
    context.config.version = "9.9.9";  // the start-up line does not show it
    app_ = testing::start_shell_app(std::move(builder), std::move(context));
  }

  // The application goes first, so that nothing writes into the folder while it is being removed.
  void TearDown() override {
    app_.reset();
    std::filesystem::remove_all(data_home_);
  }

  // The log file's text once the application has ended.
  std::string finished_log() {
    // Leaves app_ empty: a test must make its calls before asking for the log. TearDown may reset
    // the empty pointer again without harm.
    app_.reset();
    return testing::shell_log_text(data_home_);
  }

  // Shared by the fixture's steps: SetUp creates the folder and points the application at it, and
  // finished_log reads from it.
  std::filesystem::path data_home_;
  std::unique_ptr<framework::headless::TestApp> app_;
};

// Sends all lines first and reads the log once at the end, because reading it ends the
// application.
TEST_F(ShellLog, PageLinesAtTheLevelTheyName) {
  struct Case {
    const char* level;
    const char* message;
    const char* record;  // nullptr: nothing written
  };
  // Only the exact lower-case names choose a level; "WARN", "error " and the empty text fall back
  // to info. Messages are written unchanged, including empty ones, surrounding blanks and line
  // breaks.
  const Case cases[] = {
      {"error", "e1", "[quorl_desktop_lib][error] [JS] e1\n"},
      {"warn", "w1", "[quorl_desktop_lib][warning] [JS] w1\n"},
      {"info", "i1", "[quorl_desktop_lib][info] [JS] i1\n"},
      {"debug", "d1", nullptr},
      {"WARN", "i2", "[quorl_desktop_lib][info] [JS] i2\n"},
      {"Warn", "i3", "[quorl_desktop_lib][info] [JS] i3\n"},
      {"log", "i4", "[quorl_desktop_lib][info] [JS] i4\n"},
      {"", "i5", "[quorl_desktop_lib][info] [JS] i5\n"},
      {"error ", "i6", "[quorl_desktop_lib][info] [JS] i6\n"},
      {"info", "", "[quorl_desktop_lib][info] [JS] \n"},
      {"info", "  two\nlines  ", "[quorl_desktop_lib][info] [JS]   two\nlines  \n"},
  };
  // The page gets the same null answer whether or not its line passes the log level, so the debug
  // line is not reported as a failure.
  for (const Case& c : cases) {
    EXPECT_EQ(app_->invoke("main", "js_log", {{"level", c.level}, {"message", c.message}}),
              framework::CommandResult(Json(nullptr)));
  }
  // A level that is not a string is refused while the arguments are read. The message "n1" must
  // then be missing from the log, which the last check confirms.
  EXPECT_EQ(app_->invoke("main", "js_log", {{"level", 2}, {"message", "n1"}}),
            framework::CommandResult(std::unexpected(framework::invalid_argument_text(
                "js_log", "level", "invalid type: number, expected a string"))));
  std::string log = finished_log();
  for (const Case& c : cases) {
    if (c.record) {
      EXPECT_THAT(log, HasSubstr(c.record)) << c.level;
    } else {
      // Looks for the message alone, without a level, so a debug line written under any other
      // level would be found as well.
      EXPECT_THAT(log, Not(HasSubstr(std::string("[JS] ") + c.message))) << c.level;
    }
  }
  EXPECT_THAT(log, Not(HasSubstr("n1")));
}

// SetUp configures version 9.9.9, yet the line must show 0.1.0: the text does not follow the
// configuration.
TEST_F(ShellLog, StartUpLineNamesTheFixedVersion) {
  std::string log = finished_log();
  EXPECT_THAT(log, HasSubstr("[quorl_desktop_lib][info] Starting Quorl desktop v0.1.0\n"));
  EXPECT_THAT(log, Not(HasSubstr("9.9.9")));
}

TEST_F(ShellLog, PanicOnAPoolWorkerIsLoggedThenReportedByThePreviousHook) {
  std::mutex mutex;
  std::vector<framework::PanicInfo> previous_reports;  // guarded by mutex
  // The hook is global to the process, so the one in place is kept here and put back before the
  // test ends.
  framework::PanicHook original = framework::take_hook();
  // The inner hook refers to this test's local mutex and vector. It must not stay installed after
  // they are gone.
  framework::set_hook(make_panic_hook([&](const framework::PanicInfo& info) {
    std::lock_guard lock(mutex);
    previous_reports.push_back(info);
  }));
  // Written by the worker and read by the test after waiting for the promise, which orders the two
  // accesses without a lock.
  unsigned line = 0;
  std::promise<void> done;
  app_->handle().spawn([&] {
    // Its destructor fulfils the promise however the task is left, so the wait below ends even
    // though the panic cuts the task short.
    struct Finish {
      std::promise<void>& done;
      ~Finish() { done.set_value(); }
    } finish{done};
    line = __LINE__ + 1;
    framework::panic("worker failed: " + std::to_string(42));
  });
  done.get_future().wait();
  app_->handle().spawn([] { throw 7; });  // a panic without text
  // The promise only tells that the first task was left, not that its report was made, so the
  // reports themselves are awaited, for five seconds at most. If time runs out, the count check
  // below fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::lock_guard lock(mutex);
    if (previous_reports.size() >= 2) break;
  }
  // Restored before the application ends and before any check that could leave the test early.
  framework::set_hook(std::move(original));

  std::string log = finished_log();
  std::string expected =
      "[quorl_desktop_lib][error] PANIC at " + std::string(__FILE__) + ":" + std::to_string(line) + ":";
  EXPECT_THAT(log, HasSubstr(expected));
  EXPECT_THAT(log, HasSubstr(": worker failed: 42\n"));
  EXPECT_THAT(log, HasSubstr(": <non-string panic payload>\n"));
  // Taken again because the vector is shared with the hook, which runs on worker threads.
  std::lock_guard lock(mutex);
  ASSERT_EQ(previous_reports.size(), 2u);
  EXPECT_EQ(previous_reports[0].line, line);
  EXPECT_EQ(previous_reports[0].text, "worker failed: 42");
  EXPECT_EQ(previous_reports[1].text, std::nullopt);
}

}  // namespace
}  // namespace quorl

namespace quorl {
namespace {

using ShellLogConcurrency = ShellLog;

// Page log calls from several pages at once run side by side on the task
// pool; every one is answered and written once.
TEST_F(ShellLogConcurrency, ManyPagesLogAtOnce) {
  // Gives the callers a second page, so that calls come from two windows as well as from eight
  // threads.
  app_->open_window("notify");
  constexpr int kCallers = 8, kCallsEach = 16;
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([this, caller] {
      // Odd callers use `notify` and even ones `main`, four threads each.
      const char* label = caller % 2 ? "notify" : "main";
      for (int call = 0; call < kCallsEach; ++call) {
        std::string message = "line " + std::to_string(caller) + "." + std::to_string(call);
        EXPECT_EQ(app_->invoke(label, "js_log", {{"level", "warn"}, {"message", message}}),
                  framework::CommandResult(Json(nullptr)));
      }
    });
  }
  // The threads use app_ through the fixture, and finished_log destroys it, so all of them must
  // have ended first.
  for (auto& caller : callers) caller.join();
  std::string log = finished_log();
  for (int caller = 0; caller < kCallers; ++caller) {
    for (int call = 0; call < kCallsEach; ++call) {
      std::string record = "[JS] line " + std::to_string(caller) + "." + std::to_string(call) + "\n";
      // Equal first and last positions rule out a duplicate, but also hold when the text is
      // missing, since both are then npos. The next check excludes that case.
      EXPECT_EQ(log.find(record), log.rfind(record)) << record;
      EXPECT_NE(log.find(record), std::string::npos) << record;
    }
  }
}

}  // namespace
}  // namespace quorl
