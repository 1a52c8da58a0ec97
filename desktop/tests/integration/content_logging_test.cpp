// What the content scheme and the default window icon write to the
// application's log: the fallbacks at debug level, a missing entry page as an
// error, an icon that cannot be loaded as a warning under the image target.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "content_table/table_builder.h"
#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/plugins.h"
#include "framework_test_app.h"
#include "manifest/packaged_content.h"
#include "manifest/window_icon.h"

namespace quorl::manifest {
namespace {

using ::testing::HasSubstr;

class ContentLogging : public ::testing::Test {
 protected:
  // Runs an application at debug level that serves `files`.
  void run_app(std::vector<SourceFile> files) {
    auto built = BuiltTable::build(std::move(files), {.quality = 1});
    ASSERT_TRUE(built.has_value()) << built.error();
    table_ = std::move(*built);
    framework::Context context = framework::testing::test_context();
    context.content = std::make_shared<const PackagedContent>(table_->table());
    framework::LogSettings settings;
    settings.level = framework::logging::Level::Debug;
    framework::Builder builder;
    builder.plugin(framework::log_plugin(settings));
    app_ = framework::testing::start(builder, std::move(context));
    ASSERT_TRUE(app_);
  }

  // The records printed by the log plugin's console sink while `action` runs.
  template <class Action>
  static std::string printed_during(Action action) {
    ::testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  // The log plugin also writes its file; keep it out of the user's folders.
  framework::testing::TempDir data_;
  framework::testing::ScopedEnv xdg_data_{"XDG_DATA_HOME", data_.path().string()};
  std::unique_ptr<const BuiltTable> table_;
  std::unique_ptr<framework::headless::TestApp> app_;
};

TEST_F(ContentLogging, EachFallbackIsLoggedAtDebugLevel) {
  run_app({{"/index.html", "<!doctype html>"}});
  const std::string log =
      printed_during([&] { EXPECT_EQ(app_->fetch("main", "/room0/models/").status, 200); });
  EXPECT_THAT(
      log,
      HasSubstr(
          "[framework::content][debug] asset `room0/models` not found; fallback to room0/models.html\n"));
  EXPECT_THAT(log, HasSubstr("[framework::content][debug] asset `room0/models.html` not found; fallback to "
                             "room0/models/index.html\n"));
  EXPECT_THAT(log,
              HasSubstr("[framework::content][debug] asset `room0/models/index.html` not found; fallback to "
                        "index.html\n"));
}

TEST_F(ContentLogging, MissingEntryPageIsLoggedAsAnError) {
  run_app({{"/notify.html", "<!doctype html>"}});
  const std::string log =
      printed_during([&] { EXPECT_EQ(app_->fetch("main", "/assets/gone.js").status, 500); });
  EXPECT_THAT(log, HasSubstr("[framework::content][error] asset not found: assets/gone.js\n"));
}

TEST_F(ContentLogging, BrokenIconIsAWarningUnderTheImageTarget) {
  run_app({});
  const std::string not_an_image = "GIF89a, or so it says";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(not_an_image.data()),
                                            not_an_image.size());
  const std::string log = printed_during([&] { EXPECT_FALSE(default_window_icon(bytes).has_value()); });
  const auto error = decode_icon(bytes, {32, 32});
  ASSERT_FALSE(error.has_value());
  EXPECT_THAT(log, HasSubstr("[image][warning] failed to load the default window icon from the "
                             "application icon resource: " +
                             error.error() + "\n"));
}

}  // namespace
}  // namespace quorl::manifest
