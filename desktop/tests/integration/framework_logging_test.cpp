// The logging facility: silent until the log plugin starts it, then records in
// the application's log file by level and target, the GLib family's messages
// included, and a file that never grows past its size limit.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "framework_test_app.h"

namespace framework {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::start;
using testing::test_context;

// Gives each test a data directory of its own, so that the log file of one test cannot satisfy or
// spoil the checks of another.
class FrameworkLogging : public ::testing::Test {
 protected:
  std::unique_ptr<headless::TestApp> run_app(LogSettings settings) {
    Builder builder;
    builder.plugin(log_plugin(std::move(settings)));
    return start(builder, test_context());
  }

  // The directory is the application's identifier and the file is its name, the same values that
  // the app queries answer.
  std::filesystem::path log_file() const {
    return data_.path() / "chat.quorl.desktop" / "logs" / "Quorl.log";
  }

  // Reads the file afresh on each call, while the application may still have it open. A file that
  // does not exist gives an empty string, so a check for expected text fails instead of throwing.
  std::string logged() const {
    std::ifstream in(log_file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Must stay declared before xdg_data_, whose initializer reads this path. The reverse order of
  // destruction also ends the environment setting before the directory object goes.
  testing::TempDir data_;
  testing::ScopedEnv xdg_data_{"XDG_DATA_HOME", data_.path().string()};
};

TEST_F(FrameworkLogging, LevelsPerTargetDecideWhatIsWritten) {
  LogSettings settings;
  // Targets not listed here follow the general level, which the checks below show to be Info: Info
  // passes and Debug does not.
  settings.target_levels = {{kWindowSystemLogTarget, logging::Level::Warn}, {"quiet", logging::Level::Off}};
  auto app = run_app(settings);
  ASSERT_TRUE(app);
  ASSERT_TRUE(logging::active());
  EXPECT_TRUE(logging::enabled("quorl_desktop_lib", logging::Level::Info));
  EXPECT_FALSE(logging::enabled("quorl_desktop_lib", logging::Level::Debug));
  // The entry for "quiet" covers the targets beneath it as well, and Off silences even Error.
  EXPECT_FALSE(logging::enabled("quiet::below", logging::Level::Error));
  EXPECT_FALSE(logging::enabled(kWindowSystemLogTarget, logging::Level::Info));

  ::testing::internal::CaptureStdout();
  logging::write("quorl_desktop_lib", logging::Level::Info, "Starting Quorl desktop v0.1.0");
  logging::write("quorl_desktop_lib::mesh", logging::Level::Debug, "too chatty");
  logging::write("quiet::below", logging::Level::Error, "silenced");
  // A message may contain line breaks. It is written as it is, so its second line appears in the
  // file without target or level in front.
  logging::write("quorl_desktop_lib", logging::Level::Error, "[JS] line one\nline two");
  std::string printed = ::testing::internal::GetCapturedStdout();

  std::string file = logged();
  // Matched as a part of the file, so whatever a record has before its target is left open.
  EXPECT_THAT(file, HasSubstr("[quorl_desktop_lib][info] Starting Quorl desktop v0.1.0\n"));
  EXPECT_THAT(file, HasSubstr("[quorl_desktop_lib][error] [JS] line one\nline two\n"));
  EXPECT_THAT(file, Not(HasSubstr("too chatty")));
  EXPECT_THAT(file, Not(HasSubstr("silenced")));
  EXPECT_THAT(printed, HasSubstr("Starting Quorl desktop v0.1.0"));
}

TEST_F(FrameworkLogging, GlibMessagesArriveUnderTheirLayersTargets) {
  LogSettings settings;
  settings.target_levels = {{kWindowSystemLogTarget, logging::Level::Warn},
                            {kWebviewLogTarget, logging::Level::Warn}};
  auto app = run_app(settings);
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStdout();
  g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "a window-system warning");
  // In GLib, MESSAGE ranks below WARNING, so the Warn level of the window system's target filters
  // it out.
  g_log_structured("Gtk", G_LOG_LEVEL_MESSAGE, "MESSAGE", "a window-system message");
  g_log_structured("WebKit", G_LOG_LEVEL_WARNING, "MESSAGE", "a webview warning");
  ::testing::internal::GetCapturedStdout();
  std::string file = logged();
  // The GLib domain chooses the target, Gtk giving "gtk" and WebKit giving "webkit", and is
  // repeated in front of the message.
  EXPECT_THAT(file, HasSubstr("[gtk][warning] Gtk: a window-system warning"));
  EXPECT_THAT(file, HasSubstr("[webkit][warning] WebKit: a webview warning"));
  EXPECT_THAT(file, Not(HasSubstr("a window-system message")));
}

TEST_F(FrameworkLogging, FileStaysWithinItsSizeLimit) {
  LogSettings settings;
  settings.max_file_size = 4096;
  auto app = run_app(settings);
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStdout();
  // 200 records of at least 100 characters come to more than 20000 bytes, several times the limit
  // of 4096, so the limit is reached repeatedly and not just once.
  for (int i = 0; i < 200; ++i)
    logging::write("quorl_desktop_lib", logging::Level::Info, std::string(100, 'x'));
  logging::write("quorl_desktop_lib", logging::Level::Info, "the last line");
  ::testing::internal::GetCapturedStdout();
  EXPECT_LE(std::filesystem::file_size(log_file()), 4096u);
  // Keeping to the limit must cost old records, not new ones: the latest is still in the file.
  EXPECT_THAT(logged(), HasSubstr("the last line"));
}

// A process that is killed, or crashes, right after a record loses nothing.
TEST_F(FrameworkLogging, ARecordIsInTheFileWhenItsWriteReturns) {
  auto app = run_app(LogSettings{});
  ASSERT_TRUE(app);
  for (auto level : {logging::Level::Info, logging::Level::Warn, logging::Level::Error}) {
    // The text differs for each level, so a record from an earlier round cannot make a later check
    // pass.
    const std::string line = "written at level " + std::to_string(static_cast<int>(level));
    ::testing::internal::CaptureStdout();
    logging::write("quorl_desktop_lib", level, line);
    ::testing::internal::GetCapturedStdout();
    // Read while the application is still running, so a record left in a buffer until shutdown
    // would be missing here.
    EXPECT_THAT(logged(), HasSubstr(line + "\n"));
  }
}

TEST(FrameworkLoggingDeathTest, NothingIsWrittenBeforeThePluginStarts) {
  // A process of its own, in which no log plugin has run yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process exits with 0 only if logging reports itself inactive and even Error is
  // disabled. The write in between must also return normally, since a crash would not give that
  // exit code.
  EXPECT_EXIT(
      {
        bool silent = !logging::active() && !logging::enabled("quorl_desktop_lib", logging::Level::Error);
        logging::write("quorl_desktop_lib", logging::Level::Error, "dropped");
        std::exit(silent ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace framework
