// PKCE values of one device-link run (RFC 7636, method S256) and the random
// state that ties the browser's callback to the run.
//
// Every text is base64url (RFC 4648 URL-safe alphabet, no "=" padding), so it
// needs no percent-encoding in an address. Random bytes come from the
// operating system's cryptographic source (libsodium). Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorl::devicelink {

struct Pkce {
  std::string code_verifier;   // 64 random bytes: 86 characters
  std::string code_challenge;  // SHA-256 of the verifier's characters: 43 characters
  std::string state;           // 16 random bytes: 22 characters
};

// `byte_count` random bytes as base64url text.
std::string random_token(std::size_t byte_count);

// The S256 challenge of `code_verifier`.
std::string s256_challenge(std::string_view code_verifier);

Pkce make_pkce();

}  // namespace quorl::devicelink
