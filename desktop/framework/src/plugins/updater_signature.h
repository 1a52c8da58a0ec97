// Verifying a package against a minisign signature with libsodium, as the
// package arrives.
//
// Both stored forms are base64 of a whole minisign file: the public key (an
// "untrusted comment:" line and the key line: "Ed" ‖ key id ‖ Ed25519 key) and
// the signature (an "untrusted comment:" line; "Ed" or "ED" ‖ key id ‖
// signature; "trusted comment: …"; the global signature over signature ‖
// trusted comment). "ED" signs the package's BLAKE2b-512, which add() computes
// piece by piece while the package arrives, so that finish() only has the
// digest left to check; "Ed" (the legacy form) signs the package itself, which
// Ed25519 can only check whole, in finish().
//
// Threads: one thread at a time (add() may run on another thread than the
// rest, handed over with a happens-before); distinct checks share nothing.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace framework::detail {

inline constexpr std::size_t kMinisignKeyIdBytes = 8;

struct MinisignPublicKey {
  std::array<std::uint8_t, kMinisignKeyIdBytes> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, kMinisignKeyIdBytes> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

class PackageSignatureCheck {
 public:
  // Reads the configured key and the release's signature. Fails when either
  // cannot be read or the signature names another key's id.
  static std::expected<PackageSignatureCheck, std::string> read(std::string_view public_key,
                                                                std::string_view signature,
                                                                std::string version);
  // True when the signature is over the package's digest, which add() takes
  // piece by piece; a legacy signature needs the whole package in finish().
  bool digests_pieces() const { return signature_.prehashed; }
  // The next bytes of the package.
  void add(std::span<const std::uint8_t> bytes);
  // With the whole package, after its last piece: succeeds when the signature
  // holds for the package, its trusted comment is authentic, and the
  // comment's "version:" field, if it has one, equals the version.
  std::expected<void, std::string> finish(std::span<const std::uint8_t> package);

 private:
  PackageSignatureCheck(MinisignPublicKey key, MinisignSignature signature, std::string version);

  MinisignPublicKey key_;
  MinisignSignature signature_;
  std::string version_;
  crypto_generichash_state digest_{};  // BLAKE2b-512 of the pieces so far ("ED" only)
};

}  // namespace framework::detail
