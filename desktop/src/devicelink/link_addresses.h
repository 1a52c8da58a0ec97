// The addresses of one device-link run, built as text.
//
// Base addresses are taken as given and lose only their trailing "/"s; they
// are not encoded. Query values are encoded with encode_component. Pure
// functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devicelink/pkce.h"

namespace quorl::devicelink {

// "http://127.0.0.1:<port>/cb": where the browser comes back to.
std::string redirect_uri_for(std::uint16_t port);

// web + "/link.html?device_name=…&platform=desktop&redirect_uri=…&state=…
// &code_challenge=…&code_challenge_method=S256".
std::string link_url(std::string_view web, std::string_view device_name, std::string_view redirect_uri,
                     const Pkce& pkce);

// server + "/api/auth/device-link/token".
std::string token_endpoint(std::string_view server);

}  // namespace quorl::devicelink
