// Trading an approval code for a session token at the chat server.
//
// POSTs {"code","code_verifier","redirect_uri"} (compact JSON, in that order,
// content type application/json, no Authorization header) to
// token_endpoint(server) with libcurl and its default settings: certificates
// are always checked, redirects are not followed, no time-out is set. Only
// http and https addresses are dialled.
// Errors: libcurl's text for a failed transfer; "server refused the code
// (401 Unauthorized)" for a status outside 200 to 299; "error decoding
// response body: …" for a body that is not JSON; "server returned no token"
// when the body has no string member `token`. Blocking; thread-safe.
#pragma once

#include <expected>
#include <string>

namespace quorl::devicelink {

struct TokenRequest {
  std::string code;
  std::string code_verifier;
  std::string redirect_uri;
};

std::expected<std::string, std::string> exchange_code(const std::string& server, const TokenRequest& request);

}  // namespace quorl::devicelink
