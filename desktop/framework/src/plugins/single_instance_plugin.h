// The single-instance plugin as the core sees it: its presence makes the core
// pass the application's identifier to the backend, and the backend's report
// of a second launch reaches its callback. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "framework/plugins.h"

namespace framework::detail {

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }
  void on_second_instance(const AppHandle& app, std::vector<std::string> args, std::string cwd) const {
    if (callback_) callback_(app, std::move(args), std::move(cwd));
  }

 private:
  SecondInstanceCallback callback_;
};

}  // namespace framework::detail
