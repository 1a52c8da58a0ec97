// Small helpers for the framework's integration tests: a context with chosen
// windows, and building an application straight into a headless TestApp.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/builder.h"
#include "framework/headless.h"

namespace framework::testing {

inline Context test_context(std::vector<std::string> window_labels = {"main"}) {
  Context context;
  context.config.product_name = "Quorl";
  context.config.identifier = "chat.quorl.desktop";
  context.config.version = "0.2.9";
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

}  // namespace framework::testing
