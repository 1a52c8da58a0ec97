#include "lib/link_router.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <glib.h>

#include "framework/builder.h"
#include "framework/context.h"

namespace quorl {
namespace {

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;
using OwnedText = std::unique_ptr<char, decltype(&g_free)>;

constexpr GUriFlags kParseFlags = static_cast<GUriFlags>(
    G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_ENCODED_PATH |
    G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);

struct LocalHost {
  std::string_view scheme;
  std::string_view host;
};
constexpr std::array<LocalHost, 2> kLocalHosts = {{
    {"http", "localhost"},
    {"http", "127.0.0.1"},
}};

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return lower;
}

// An http or https address, parsed: its scheme, its host in lower case and
// its standard serialisation (no default port, "/" for an empty path).
struct WebAddress {
  std::string scheme;
  std::string host;
  std::string text;
};

// The http or https address in `url`, or nullopt when it names no host or
// does not parse as one.
std::optional<WebAddress> parse_web_address(const std::string& url) {
  UriPtr uri(g_uri_parse(url.c_str(), kParseFlags, nullptr), &g_uri_unref);
  if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') {
    return std::nullopt;
  }
  WebAddress address{g_uri_get_scheme(uri.get()), ascii_lower(g_uri_get_host(uri.get())), {}};
  UriPtr normal(g_uri_build(kParseFlags, address.scheme.c_str(), g_uri_get_userinfo(uri.get()),
                            address.host.c_str(), g_uri_get_port(uri.get()),
                            g_uri_get_path(uri.get()), g_uri_get_query(uri.get()),
                            g_uri_get_fragment(uri.get())),
                &g_uri_unref);
  address.text = OwnedText(g_uri_to_string(normal.get()), &g_free).get();
  return address;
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

bool check_navigation(const framework::AppHandle& app, std::string_view url) {
  if (url.size() < 7) return true;
  std::string text(url);
  // Interned and in lower case; not to be freed.
  const char* scheme = g_uri_peek_scheme(text.c_str());
  if (scheme == nullptr || (std::string_view(scheme) != "http" && std::string_view(scheme) != "https")) {
    return true;
  }
  std::optional<WebAddress> address = parse_web_address(text);
  if (!address) return false;  // nothing that a browser could open either
  // The packaged content's own host, over http or https.
  std::string content_host = app.config().page_names.content_scheme + ".localhost";
  bool local = address->host == content_host || std::ranges::any_of(kLocalHosts, [&](const LocalHost& allowed) {
    return address->scheme == allowed.scheme && address->host == allowed.host;
  });
  if (!local) app.emit("open-external-link", framework::Json(address->text));
  return local;
}

std::unique_ptr<framework::Plugin> link_router_plugin() {
  return std::make_unique<LinkRouterPlugin>();
}

}  // namespace quorl
