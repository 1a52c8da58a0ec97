/*
 * Reduces an address to scheme, host and non-default port with GLib's parser, then compares the
 * result with the local origin; the early returns for unusable addresses give the opaque,
 * non-local default.
 */
#include "page_origin.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace framework::detail {
namespace {

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

PageOrigin page_origin(std::string_view uri, std::string_view local_origin) {
  std::string text(uri);
  UriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
  if (!parsed) return {};
  std::string scheme = lower(g_uri_get_scheme(parsed.get()));
  // This must come before the host check: a blob address has no host of its own and would end up
  // opaque.
  if (scheme == "blob") return page_origin(g_uri_get_path(parsed.get()), local_origin);
  const char* host = g_uri_get_host(parsed.get());
  if (!host || !*host) return {};
  std::string host_text = lower(host);
  // GUri hands out IPv6 literals without their brackets.
  if (host_text.find(':') != std::string::npos) host_text = "[" + host_text + "]";
  int port = g_uri_get_port(parsed.get());
  PageOrigin result;
  result.origin = scheme + "://" + host_text;
  // GUri gives -1 for a missing port. Port 443 is dropped under https but kept under http, whose
  // default is 80.
  if (port >= 0 && port != default_port(scheme)) result.origin += ":" + std::to_string(port);
  result.local = result.origin == local_origin;
  return result;
}

}  // namespace framework::detail
