// The plugins that the application is assembled from, and their order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "lib/app_assembly.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> plugin_names(framework::Json plugins) {
  framework::Builder builder;
  framework::Config config;
  config.plugins = std::move(plugins);
  add_plugins(builder, config);
  std::vector<std::string> names;
  for (const auto& plugin : builder.plugins()) names.emplace_back(plugin->name());
  return names;
}

TEST(ShellAssembly, UpdaterPluginOnlyWithTheExactKey) {
  const std::vector<std::string> without = {"opener", "notification", "log", "window-state",
                                            "link-router"};
  std::vector<std::string> with = without;
  with.insert(with.begin(), "updater");
  struct Case {
    const char* name;
    framework::Json plugins;
    const std::vector<std::string>& expected;
  };
  const Case cases[] = {
      {"empty section", framework::Json::object(), without},
      {"no section", nullptr, without},
      {"updater", {{"updater", {{"endpoints", framework::Json::array()}}}}, with},
      {"updater with a null value", {{"updater", nullptr}}, with},
      {"Updater", {{"Updater", framework::Json::object()}}, without},
      {"UPDATER", {{"UPDATER", framework::Json::object()}}, without},
      {"updater with a blank", {{"updater ", framework::Json::object()}}, without},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(plugin_names(c.plugins), ElementsAreArray(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace quorl

namespace quorl {
namespace {

// Data and configuration folders of one test, removed at its end.
class ScratchXdgFolders {
 public:
  ScratchXdgFolders() {
    root_ = std::filesystem::temp_directory_path() /
            ("shell-xdg-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    for (const char* name : {"data", "config"}) std::filesystem::create_directories(root_ / name);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~ScratchXdgFolders() { std::filesystem::remove_all(root_); }
  std::filesystem::path config() const { return root_ / "config"; }

 private:
  std::filesystem::path root_;
};

TEST(ShellAssembly, WindowStateRestoresMainButNeitherNotifyNorTheMaximizedState) {
  ScratchXdgFolders folders;
  framework::Context context = testing::shell_test_context();
  std::filesystem::path state_file = folders.config() / context.config.identifier / ".window-state.json";
  std::filesystem::create_directories(state_file.parent_path());
  std::ofstream(state_file) << R"({
    "main": {"x": 100, "y": 200, "width": 700, "height": 500, "maximized": true,
             "visible": true, "decorated": false, "fullscreen": false},
    "notify": {"x": 5, "y": 6, "width": 300, "height": 100, "maximized": false,
               "visible": true, "decorated": false, "fullscreen": false}})";

  framework::Builder builder;
  add_plugins(builder, context.config);
  auto app = testing::start_shell_app(std::move(builder), std::move(context));
  auto main = app->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(std::make_tuple(main->x, main->y, main->width, main->height), std::make_tuple(100, 200, 700, 500));
  EXPECT_FALSE(main->decorated);
  EXPECT_FALSE(main->maximized);

  app->open_window("notify");
  auto notify = app->window("notify");
  ASSERT_TRUE(notify.has_value());
  EXPECT_NE(std::make_pair(notify->x, notify->y), std::make_pair(5, 6));
  EXPECT_NE(notify->width, 300);
  EXPECT_TRUE(notify->decorated);

  // At its end the application saves the main window, never the alert window
  // (an entry that was there already is only carried along).
  std::filesystem::remove(state_file);
  ASSERT_TRUE(app->invoke("notify", "plugin:window|set_position", {{"value", {{"x", 40}, {"y", 50}}}}));
  app.reset();
  std::ifstream in(state_file);
  framework::SortedJson saved = framework::SortedJson::parse(in, nullptr, false);
  ASSERT_TRUE(saved.is_object()) << state_file;
  EXPECT_TRUE(saved.contains("main"));
  EXPECT_EQ(saved.value("/main/x"_json_pointer, -1), 100);
  EXPECT_EQ(saved.value("/notify/x"_json_pointer, 5), 5);
}

}  // namespace
}  // namespace quorl
