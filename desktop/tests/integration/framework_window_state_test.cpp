// Window-state persistence across runs: what is saved, what is restored,
// and the windows that are never touched.
#include <gtest/gtest.h>

#include <fstream>

#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/plugins.h"
#include "framework_test_app.h"

namespace framework {
namespace {

using testing::start;
using testing::test_context;

// 59 is 63 - 4: compared with the 63 used below, just the bit of value 4 is cleared.
constexpr std::uint32_t kAllButMaximized = 59;

// Each run_app call stands for one run of the application. The runs share a configuration folder,
// so the state file carries over from one to the next, and tests read or edit it between runs.
class FrameworkWindowState : public ::testing::Test {
 protected:
  // Creates both windows, with "notify" on the denylist. End an earlier run before starting the
  // next, since both use the same state file.
  std::unique_ptr<headless::TestApp> run_app(std::uint32_t flags = kAllButMaximized) {
    Builder builder;
    builder.plugin(window_state_plugin(WindowStateSettings{.state_flags = flags, .denylist = {"notify"}}));
    return start(builder, test_context({"main", "notify"}));
  }

  // Calls a window command from main for the window named by label. A null value is left out, so
  // "hide" sends the label alone. A failed ASSERT here leaves this helper but does not stop the
  // calling test.
  void set(headless::TestApp& app, std::string_view label, std::string_view name, Json value) {
    Json args = {{"label", label}};
    if (!value.is_null()) args["value"] = std::move(value);
    ASSERT_TRUE(app.invoke("main", std::string("plugin:window|") + std::string(name), args).has_value())
        << name;
  }

  // The folder is named after the identifier set in test_context; the two must change together.
  std::filesystem::path state_file() const {
    return config_.path() / "chat.quorl.desktop" / ".window-state.json";
  }

  // Must come before xdg_config_, whose initializer uses its path; the variable is restored before
  // the folder is deleted.
  testing::TempDir config_;
  testing::ScopedEnv xdg_config_{"XDG_CONFIG_HOME", config_.path().string()};
};

TEST_F(FrameworkWindowState, RestoresSavedGeometryButNeverDenylistedWindows) {
  headless::WindowSnapshot default_notify;
  {
    auto app = run_app();
    ASSERT_TRUE(app);
    // A copy taken before any change, kept outside the block as the baseline for the second run.
    default_notify = *app->window("notify");
    set(*app, "main", "set_size", {{"width", 1000}, {"height", 700}});
    set(*app, "main", "set_position", {{"x", 120}, {"y", 80}});
    set(*app, "notify", "set_size", {{"width", 300}, {"height", 100}});
    set(*app, "notify", "set_position", {{"x", 1600}, {"y", 950}});
    // Saved when it is asked to close, not only at exit.
    app->request_close("main");
    // A round trip through the remaining window: its answer shows that the application still runs
    // after main's close request, and the file is checked after that without a sleep.
    ASSERT_TRUE(app->invoke("notify", "plugin:app|name", Json::object()));
    ASSERT_TRUE(std::filesystem::exists(state_file()));
    set(*app, "notify", "set_size", {{"width", 310}, {"height", 110}});
    app->handle().exit(0);
    // Waiting for the exit lets the last save finish before the file is read.
    ASSERT_EQ(app->wait_exit(), 0);
  }
  std::ifstream in(state_file());
  // With exceptions turned off, damaged text gives a discarded value, which the is_object check
  // below catches.
  SortedJson saved = SortedJson::parse(in, nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_FALSE(saved.contains("notify"));
  EXPECT_EQ(saved["main"]["width"], 1000);

  auto app = run_app();
  ASSERT_TRUE(app);
  auto main = app->window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(std::tie(main->x, main->y, main->width, main->height), std::tuple(120, 80, 1000, 700));
  EXPECT_TRUE(main->visible);
  auto notify = app->window("notify");
  ASSERT_TRUE(notify);
  // Neither 300 by 100 nor 310 by 110 from the first run may show up here.
  EXPECT_EQ(std::tie(notify->x, notify->y, notify->width, notify->height),
            std::tie(default_notify.x, default_notify.y, default_notify.width, default_notify.height));
}

TEST_F(FrameworkWindowState, MaximizedIsRestoredOnlyWhenItsFlagIsSet) {
  {
    auto app = run_app(63);
    ASSERT_TRUE(app);
    set(*app, "main", "set_size", {{"width", 900}, {"height", 600}});
    app->handle().exit(0);
    ASSERT_EQ(app->wait_exit(), 0);
  }
  // As a run that ended with main maximized leaves the file.
  {
    std::ifstream in(state_file());
    SortedJson saved = SortedJson::parse(in, nullptr, false);
    ASSERT_TRUE(saved.is_object());
    saved["main"]["maximized"] = true;
    // The temporary stream replaces the content and closes at the end of the statement, so the
    // next run reads a complete file. The other saved keys are kept.
    std::ofstream(state_file()) << saved.dump();
  }
  {
    // Without the flag the saved true is ignored while the width is still restored. The file must
    // keep that true, because the next block relies on it.
    auto app = run_app(kAllButMaximized);
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->window("main")->maximized);
    EXPECT_EQ(app->window("main")->width, 900);
  }
  {
    auto app = run_app(63);
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->window("main")->maximized);
    EXPECT_EQ(app->window("main")->width, 900);
    // The geometry of a maximized window is not the one to return to.
    set(*app, "main", "set_size", {{"width", 1920}, {"height", 1050}});
    app->handle().exit(0);
    ASSERT_EQ(app->wait_exit(), 0);
  }
  // Had the run above saved the size set while maximized, the width would be 1920 here instead of
  // 900.
  auto app = run_app(kAllButMaximized);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->window("main")->width, 900);
}

TEST_F(FrameworkWindowState, HiddenUndecoratedFullscreenStateComesBack) {
  {
    auto app = run_app();
    ASSERT_TRUE(app);
    set(*app, "main", "hide", nullptr);
    app->handle().exit(0);
    ASSERT_EQ(app->wait_exit(), 0);
  }
  {
    std::ifstream in(state_file());
    SortedJson saved = SortedJson::parse(in, nullptr, false);
    // The hidden state comes from a real run; the other two values are edited in, so for them just
    // the restoring is tested.
    EXPECT_EQ(saved["main"]["visible"], false);
    saved["main"]["decorated"] = false;
    saved["main"]["fullscreen"] = true;
    std::ofstream(state_file()) << saved.dump();
  }
  auto app = run_app();
  ASSERT_TRUE(app);
  auto main = app->window("main");
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(main->decorated);
  EXPECT_TRUE(main->fullscreen);
}

TEST_F(FrameworkWindowState, DamagedOrOffscreenStateIsIgnored) {
  // No run has made this folder yet, and a stream does not create folders: without this the write
  // would fail silently and the test would see a missing file, not a damaged one.
  std::filesystem::create_directories(state_file().parent_path());
  std::ofstream(state_file()) << R"({"main": {"x": 5000, "y": 5000, "width": "wide", "height": 500}})";
  {
    auto app = run_app();
    ASSERT_TRUE(app);
    auto main = app->window("main");
    // Off every monitor: the default place stays; a width that is no number
    // keeps the default size.
    EXPECT_EQ(main->width, 800);
    EXPECT_LT(main->x, 1920);
    app->handle().exit(0);
    // This run has to end before the file is overwritten, or its save at exit could replace the
    // broken text.
    ASSERT_EQ(app->wait_exit(), 0);
  }
  // Text that cannot be parsed at all must not stop the start; the window opens with its default
  // width of 800.
  std::ofstream(state_file()) << "{not json";
  auto app = run_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->window("main")->width, 800);
}

}  // namespace
}  // namespace framework
