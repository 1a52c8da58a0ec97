// A headless application assembled with the shell's hooks, for tests that act
// as its pages.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "framework/builder.h"
#include "framework/context.h"
#include "framework/headless.h"
#include "framework/json.h"
#include "framework/log.h"
#include "lib/app_assembly.h"
#include "manifest/capabilities.h"
#include "manifest/context.h"

namespace quorl::testing {

// The shell's configuration as far as these tests need it: the window `main`,
// the names the pages see, the pages' access control and the given plugins
// section.
inline framework::Context shell_test_context(framework::Json plugins = framework::Json::object()) {
  framework::Context context;
  context.config.product_name = "Quorl";
  context.config.identifier = "net.quorl.test";
  context.config.version = "0.2.9";
  context.config.windows = {framework::WindowConfig{}};
  context.config.plugins = std::move(plugins);
  context.config.page_names = manifest::page_names();
  context.acl = manifest::build_access_control();
  return context;
}

// Runs the application that `builder` (plus the shell's hooks) builds, and
// waits until its setup step has run (its windows exist by then).
inline std::unique_ptr<framework::headless::TestApp> start_shell_app(
    framework::Builder builder, framework::Context context = shell_test_context()) {
  add_hooks(builder);
  auto app = builder.build(std::move(context));
  if (!app) throw std::runtime_error("the test application did not build: " + app.error());
  auto test_app = std::make_unique<framework::headless::TestApp>(std::move(*app));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!test_app->menu()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the setup step never ran");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return test_app;
}

// The text of the log file that the logging plugin of a test application
// (identifier "net.quorl.test") writes under `data_home`, after a flush.
inline std::string shell_log_text(const std::filesystem::path& data_home) {
  framework::logging::flush();
  std::ifstream in(data_home / "net.quorl.test" / "logs" / "Quorl.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quorl::testing
