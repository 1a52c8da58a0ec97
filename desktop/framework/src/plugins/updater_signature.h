// Verifying a package against a minisign signature with libsodium.
//
// Both stored forms are base64 of a whole minisign file: the public key (an
// "untrusted comment:" line and the key line: "Ed" ‖ key id ‖ Ed25519 key) and
// the signature (an "untrusted comment:" line; "Ed" or "ED" ‖ key id ‖
// signature; "trusted comment: …"; the global signature over signature ‖
// trusted comment). "Ed" signs the package itself, "ED" its BLAKE2b-512.
//
// Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace framework::detail {

// Succeeds when the signature is readable, made with the key of `public_key`
// (same key id), holds for `package`, its trusted comment is authentic, and
// the comment's "version:" field, if it has one, equals `version`.
std::expected<void, std::string> verify_package(std::span<const std::uint8_t> package,
                                                std::string_view public_key,
                                                std::string_view signature,
                                                std::string_view version);

}  // namespace framework::detail
