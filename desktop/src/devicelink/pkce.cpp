#include "devicelink/pkce.h"

#include <sodium.h>

#include <array>
#include <vector>

#include "framework/panic.h"

namespace quorl::devicelink {
namespace {

void ensure_sodium() {
  // sodium_init may run any number of times from any thread; only failure matters.
  static const bool ready = sodium_init() >= 0;
  if (!ready) framework::panic("libsodium could not be initialised");
}

std::string base64url(const unsigned char* bytes, std::size_t length) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(length, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, kVariant);
  text.resize(text.size() - 1);  // the encoder's terminating NUL
  return text;
}

}  // namespace

std::string random_token(std::size_t byte_count) {
  if (byte_count == 0) return {};  // libsodium takes no null buffer, even an empty one
  ensure_sodium();
  std::vector<unsigned char> bytes(byte_count);
  randombytes_buf(bytes.data(), bytes.size());
  return base64url(bytes.data(), bytes.size());
}

std::string s256_challenge(std::string_view code_verifier) {
  ensure_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(code_verifier.data()),
                     code_verifier.size());
  return base64url(digest.data(), digest.size());
}

Pkce make_pkce() {
  std::string verifier = random_token(64);
  std::string challenge = s256_challenge(verifier);
  return {std::move(verifier), std::move(challenge), random_token(16)};
}

}  // namespace quorl::devicelink
