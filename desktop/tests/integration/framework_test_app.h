// Small helpers for the framework's integration tests: a context with chosen
// windows, and building an application straight into a headless TestApp.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/builder.h"
#include "framework/headless.h"

namespace framework::testing {

// The content scheme of the test contexts, and so their pages' own origin.
inline constexpr const char* kTestScheme = "testapp";
inline constexpr const char* kTestOrigin = "testapp://localhost";

inline Context test_context(std::vector<std::string> window_labels = {"main"}) {
  Context context;
  context.config.product_name = "Quorl";
  context.config.identifier = "chat.quorl.desktop";
  context.config.version = "0.2.9";
  context.config.page_names.content_scheme = kTestScheme;
  for (auto& label : window_labels) {
    WindowConfig window;
    window.label = std::move(label);
    context.config.windows.push_back(std::move(window));
  }
  return context;
}

inline std::unique_ptr<headless::TestApp> start(Builder& builder, Context context = test_context()) {
  auto app = builder.build(std::move(context));
  if (!app) {
    ADD_FAILURE() << "build failed: " << app.error();
    return nullptr;
  }
  return std::make_unique<headless::TestApp>(std::move(*app));
}

// A fresh folder below the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "framework-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace framework::testing
