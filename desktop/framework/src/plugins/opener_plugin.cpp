// The link opener: "plugin:opener|open_url" opens an address that its scope
// admits with the system's handler, and (when asked) a click handler in every
// page sends outside links there.
#include <fmt/format.h>

#include "framework/embedded.h"
#include "framework/opener.h"
#include "framework/plugins.h"

FRAMEWORK_EMBEDDED(framework_script_opener_click)

namespace framework {
namespace {

// Each scope value {"url": "<pattern>"} admits one address: a pattern ending
// in "*" admits every address that begins with the text before it, any other
// pattern only itself.
bool scope_admits(const Json& scope, std::string_view url) {
  if (!scope.is_array()) return false;
  for (const auto& value : scope) {
    if (!value.is_object()) continue;
    auto pattern = value.find("url");
    if (pattern == value.end() || !pattern->is_string()) continue;
    std::string_view text = pattern->get_ref<const std::string&>();
    if (text.ends_with('*') ? url.starts_with(text.substr(0, text.size() - 1)) : url == text) return true;
  }
  return false;
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(OpenerOptions options) : options_(options) {}

  std::string_view name() const override { return "opener"; }

  bool handle(std::string_view command, Invocation& invocation, const Json& scope) override {
    if (command != "open_url") return false;
    auto url = invocation.arg<std::string>("url");
    if (!url) {
      invocation.responder().reject(url.error());
      return true;
    }
    if (!scope_admits(scope, *url)) {
      invocation.responder().reject("Not allowed to open url " + *url);
      return true;
    }
    // The system's handler may take a while to start: not on the main thread.
    AppHandle app = invocation.app();
    app.spawn([invocation = std::make_shared<Invocation>(std::move(invocation)), url = *url] {
      auto opened = open_with_system(url);
      if (opened)
        invocation->responder().resolve(nullptr);
      else
        invocation->responder().reject(opened.error());
    });
    return true;
  }

  std::vector<std::string> page_scripts() const override {
    if (!options_.open_links_on_click) return {};
    auto script = framework_script_opener_click();
    return {std::string(script.begin(), script.end())};
  }

 private:
  OpenerOptions options_;
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin(OpenerOptions options) {
  return std::make_unique<OpenerPlugin>(options);
}

}  // namespace framework
