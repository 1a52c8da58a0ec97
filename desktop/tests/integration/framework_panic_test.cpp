// Panics: the report through the hook chain, the end of the panicking thread
// only, and the end of the process with 101 when the main thread panics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/panic.h"
#include "framework/thread.h"
#include "framework_test_app.h"

namespace framework {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Installs a hook that records every panic and then calls the one before it;
// puts the earlier hook back at the end.
class RecordedPanics {
 public:
  // Takes the current hook out and keeps it in shared ownership, because both the new hook and the
  // destructor need it.
  RecordedPanics() : previous_(std::make_shared<PanicHook>(take_hook())) {
    // The hook holds a bare this, so threads that may still panic must have ended before this
    // object goes.
    set_hook([this, previous = previous_](const PanicInfo& info) {
      {
        // Panics may come from several threads. The lock covers just the list and is released
        // before the earlier hook runs, so that hook cannot deadlock on it.
        std::lock_guard lock(mutex_);
        panics_.push_back(info);
      }
      (*previous)(info);
    });
  }
  ~RecordedPanics() { set_hook(*previous_); }

  // Returns a copy made under the lock, so the caller can look through it while other threads
  // still record.
  std::vector<PanicInfo> panics() {
    std::lock_guard lock(mutex_);
    return panics_;
  }

 private:
  std::shared_ptr<PanicHook> previous_;
  std::mutex mutex_;
  std::vector<PanicInfo> panics_;
};

TEST(FrameworkPanic, DefaultHookNamesThreadLocationAndText) {
  // Passed to panic explicitly, so the expected file, line and column are known without counting
  // lines.
  auto here = std::source_location::current();
  ::testing::internal::CaptureStderr();
  // A thread of its own keeps the new name off the test's main thread; the join makes sure the
  // report is written before the capture is read.
  std::thread([here] {
    set_thread_name("panicky-worker");
    EXPECT_FALSE(guard_thread([here] { panic("it broke", here); }));
  }).join();
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "thread 'panicky-worker' panicked at " + std::string(here.file_name()) + ":" +
                         std::to_string(here.line()) + ":" + std::to_string(here.column()) + ":\nit broke\n");
}

TEST(FrameworkPanic, StartedThreadReportsOtherExceptionsWhereItWasStarted) {
  ::testing::internal::CaptureStderr();
  const auto throws = [] { throw std::runtime_error("disk full"); };
  auto thread = start_thread("throwing-worker", throws);
  const auto after_start = std::source_location::current();
  ASSERT_TRUE(thread.has_value());
  thread->join();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(printed,
              StartsWith("thread 'throwing-worker' panicked at " + std::string(after_start.file_name()) +
                         ":" + std::to_string(after_start.line() - 1) + ":"));
  EXPECT_THAT(printed, EndsWith(":\ndisk full\n"));
}

TEST(FrameworkPanic, ThreadNameIsShortenedForTheSystem) {
  std::thread([] {
    set_thread_name("a-rather-long-thread-name");
    char shown[16] = {};
    // Linux thread names hold 15 characters and a terminating null. pthread_setname_np rejects a
    // longer name instead of cutting it, so set_thread_name has to shorten it first.
    pthread_getname_np(pthread_self(), shown, sizeof shown);
    EXPECT_STREQ(shown, "a-rather-long-t");
  }).join();
}

TEST(FrameworkPanic, OtherExceptionsAreReportedAtTheGuard) {
  RecordedPanics recorded;
  ::testing::internal::CaptureStderr();
  // A foreign exception carries no location, so the report uses the one given to the guard.
  auto guard_site = std::source_location::current();
  bool finished = guard_thread([] { throw std::runtime_error("disk full"); }, guard_site);
  // An int has no message to report: the recorded text stays empty, and Panic's what() falls back
  // to a fixed wording.
  bool finished_unknown = guard_thread([] { throw 42; }, guard_site);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_FALSE(finished_unknown);
  auto panics = recorded.panics();
  ASSERT_EQ(panics.size(), 2u);
  EXPECT_EQ(panics[0].text, "disk full");
  EXPECT_EQ(panics[0].line, guard_site.line());
  EXPECT_EQ(panics[1].text, std::nullopt);
  EXPECT_STREQ(Panic(panics[1]).what(), "<non-string panic payload>");
}

TEST(FrameworkPanicConcurrency, TaskPanicIsReportedWithItsLocationAndThePoolGoesOn) {
  RecordedPanics recorded;
  Builder builder;
  auto app = testing::start(builder);
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStderr();
  unsigned panic_line = 0;
  std::promise<void> panicked;
  app->handle().spawn([&] {
    // Nothing after the panic call runs, so the promise is fulfilled by a destructor while the
    // stack unwinds. The wait below also makes the write to panic_line visible to this thread.
    struct Signal {
      std::promise<void>& done;
      ~Signal() { done.set_value(); }
    } signal{panicked};
    // The panic call must stay on the very next line, or this sum names the wrong one.
    panic_line = std::source_location::current().line() + 1;
    panic("task failed");
  });
  panicked.get_future().wait();
  // As many tasks as the pool has threads and more still run afterwards.
  std::vector<std::future<std::thread::id>> later;
  for (int i = 0; i < 16; ++i) {
    // The promise is shared because it cannot be copied, while a stored task may have to be; it
    // also has to outlive this loop step.
    auto done = std::make_shared<std::promise<std::thread::id>>();
    later.push_back(done->get_future());
    app->handle().spawn([done] { done->set_value(std::this_thread::get_id()); });
  }
  // The time limit turns a pool that lost its threads into a failure instead of a hang.
  for (auto& result : later) EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::string printed = ::testing::internal::GetCapturedStderr();

  auto panics = recorded.panics();
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_EQ(panics[0].text, "task failed");
  EXPECT_EQ(panics[0].file, __FILE__);
  EXPECT_EQ(panics[0].line, panic_line);
  EXPECT_THAT(printed, HasSubstr("panicked at " __FILE__ ":" + std::to_string(panic_line)));
}

TEST(FrameworkPanic, PanicInAMainThreadCommandEndsTheLoopWith101) {
  RecordedPanics recorded;
  Builder builder;
  // The handler panics before it looks at the invocation, so the command name used below does not
  // matter.
  builder.invoke_handler([](Invocation&) -> bool { panic("inline command broke"); });
  auto app = testing::start(builder);
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStderr();
  // The panicking handler gives no answer, hence the short limit; the result must come back
  // without a value.
  auto answer = app->invoke("main", "mesh_stop", Json::object(), std::nullopt, std::chrono::seconds(2));
  EXPECT_EQ(app->wait_exit(), kPanicExitCode);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(answer.has_value());
  ASSERT_EQ(recorded.panics().size(), 1u);
  EXPECT_EQ(recorded.panics()[0].text, "inline command broke");
}

TEST(FrameworkPanicDeathTest, MainThreadPanicEndsTheProcessWith101) {
  // The threadsafe style starts the test binary afresh for the child instead of continuing from a
  // bare fork, so threads left by earlier tests cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs on the child's main thread, which is why the report says 'main'. If build
  // or run returned normally, the expectation would fail.
  EXPECT_EXIT(
      {
        Builder builder;
        builder.setup([](App&) -> std::expected<void, std::string> { panic("setup could not finish"); });
        auto app = builder.build(testing::test_context());
        if (app) app->run();
      },
      ::testing::ExitedWithCode(kPanicExitCode), "thread 'main' panicked at .*\nsetup could not finish");
}

}  // namespace
}  // namespace framework
