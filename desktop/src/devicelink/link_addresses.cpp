/*
 * Joins base addresses, fixed paths and encoded query values into the addresses that the browser
 * and the token request use.
 */
#include "devicelink/link_addresses.h"

#include "devicelink/percent_encoding.h"

namespace quorl::devicelink {
namespace {

std::string_view without_trailing_slashes(std::string_view base) {
  const std::size_t end = base.find_last_not_of('/');
  return end == std::string_view::npos ? std::string_view{} : base.substr(0, end + 1);
}

}  // namespace

std::string redirect_uri_for(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/cb";
}

std::string link_url(std::string_view web, std::string_view device_name, std::string_view redirect_uri,
                     const Pkce& pkce) {
  std::string url(without_trailing_slashes(web));
  url += "/link.html?device_name=" + encode_component(device_name);
  // Encoding keeps the address inside one value: its ":" and "/" become "%3A" and "%2F".
  url += "&platform=desktop&redirect_uri=" + encode_component(redirect_uri);
  url += "&state=" + encode_component(pkce.state);
  url += "&code_challenge=" + encode_component(pkce.code_challenge);
  url += "&code_challenge_method=S256";
  return url;
}

std::string token_endpoint(std::string_view server) {
  return std::string(without_trailing_slashes(server)) + "/api/auth/device-link/token";
}

}  // namespace quorl::devicelink
