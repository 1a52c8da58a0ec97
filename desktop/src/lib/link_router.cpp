#include "lib/link_router.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "framework/builder.h"
#include "framework/context.h"
#include "lib/url_host.h"

namespace quorl {
namespace {

struct LocalHost {
  std::string_view scheme;
  std::string_view host;
};
constexpr std::array<LocalHost, 4> kLocalHosts = {{
    {"http", "localhost"},
    {"http", "127.0.0.1"},
    {"http", framework::kLocalOriginHost},
    {"https", framework::kLocalOriginHost},
}};

bool is_local(std::string_view scheme, std::string_view host) {
  return std::ranges::any_of(kLocalHosts, [&](const LocalHost& allowed) {
    return scheme == allowed.scheme && host == allowed.host;
  });
}

class LinkRouterPlugin final : public framework::Plugin {
 public:
  std::string_view name() const override { return "link-router"; }

  std::expected<void, std::string> setup(framework::App& app) override {
    core_ = app.core();
    return {};
  }

  bool on_navigation(std::string_view /*webview_label*/, std::string_view url) override {
    auto core = core_.lock();
    return core && check_navigation(framework::AppHandle(std::move(core)), url);
  }

 private:
  // The application owns this plugin; a strong reference back would keep
  // both alive for ever. Set at build, before any navigation.
  std::weak_ptr<framework::detail::AppCore> core_;
};

}  // namespace

bool check_navigation(const framework::AppHandle& app, std::string_view url) {
  if (url.size() < 7) return true;
  std::string scheme = url_scheme(url);
  if (scheme != "http" && scheme != "https") return true;
  // An address whose host cannot be read strictly is an outside one too:
  // what the engine would connect to is unknown, so it never loads here.
  std::optional<std::string> host = read_web_host(url);
  bool local = host && is_local(scheme, *host);
  if (!local) app.emit("open-external-link", framework::Json(std::string(url)));
  return local;
}

std::unique_ptr<framework::Plugin> link_router_plugin() {
  return std::make_unique<LinkRouterPlugin>();
}

}  // namespace quorl
