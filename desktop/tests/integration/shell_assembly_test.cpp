// The plugins that the application is assembled from, and their order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
