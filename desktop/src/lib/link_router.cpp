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
constexpr std::array<LocalHost, 2> kLocalHosts = {{
    {"http", "localhost"},
    {"http", "127.0.0.1"},
}};

// The loopback hosts over http, and the packaged content's own host over
// http or https.
bool is_local(const framework::AppHandle& app, std::string_view scheme, std::string_view host) {
  if (host == app.config().page_names.content_scheme + ".localhost") return true;
  return std::ranges::any_of(kLocalHosts, [&](const LocalHost& allowed) {
    return scheme == allowed.scheme && host == allowed.host;
  });
}

bool check_navigation(const framework::AppHandle& app, std::string_view url) {
  if (url.size() < 7) return true;
  std::string scheme = url_scheme(url);
  if (scheme != "http" && scheme != "https") return true;
  // An address whose host cannot be read strictly is an outside one too:
  // what the engine would connect to is unknown, so it never loads here.
  std::optional<std::string> host = read_web_host(url);
  bool local = host && is_local(app, scheme, *host);
  if (!local) app.emit("open-external-link", framework::Json(std::string(url)));
  return local;
}

class LinkRouterPlugin final : public framework::Plugin {
 public:
  std::string_view name() const override { return "link-router"; }

  bool on_navigation(const framework::AppHandle& app, std::string_view /*webview_label*/,
                     std::string_view url) override {
    return check_navigation(app, url);
  }
};

}  // namespace

std::unique_ptr<framework::Plugin> link_router_plugin() { return std::make_unique<LinkRouterPlugin>(); }

}  // namespace quorl
