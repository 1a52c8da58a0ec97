// Single instance: the plugin's presence makes the application run once (the
// core passes its identifier to the backend), and a second launch reaches
// the callback in the first instance. Main thread only.
#include "framework/plugins.h"

namespace framework {
namespace {

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }
  bool single_instance() const override { return true; }
  void on_second_instance(const AppHandle& app, const std::vector<std::string>& args,
                          const std::string& cwd) override {
    if (callback_) callback_(app, args, cwd);
  }

 private:
  SecondInstanceCallback callback_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}

}  // namespace framework
