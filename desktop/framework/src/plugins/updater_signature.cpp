/*
 * Checks a package against a minisign public key and signature, both stored as base64 of the whole
 * minisign file. read() decodes the two and compares their key ids, add() feeds the package into a
 * running digest if the signature is of the prehashed kind, and finish() gives the verdict.
 * finish() works in a fixed order: the package signature, then the global signature over the
 * trusted comment, and only then the version named in that comment, so that the comment is not
 * relied on before it is verified.
 */
#include "plugins/updater_signature.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace framework::detail {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The decoded key and signature lines share one layout: algorithm, key id, then the key or
// signature itself.
constexpr std::size_t kAlgorithmBytes = 2;

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Four characters carry three bytes, and the extra 3 cover an incomplete last group: 10
  // characters get 12 bytes of room, though they decode to at most 7.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding stops at the first character outside the alphabet and may still report success, so
  // `end` must have reached the end of the text. No characters are skipped, hence even a trailing
  // newline makes the text invalid.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The file's lines without line ends ("\n" or "\r\n"); a last newline is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // without an empty third line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// Base64 of a file, decoded to its text.
std::optional<std::string> file_text(std::string_view stored) {
  const auto bytes = decode_base64(stored);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::expected<MinisignPublicKey, std::string> read_public_key(std::string_view stored) {
  const auto text = file_text(stored);
  if (!text) return std::unexpected("the update public key is not valid base64");
  const auto lines = lines_of(*text);
  // A wrong number of lines or a wrong first line ends up as nullopt, the same as a key line that
  // does not decode, so one message covers them all.
  const auto key_line =
      lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix) ? decode_base64(lines[1]) : std::nullopt;
  // The size test comes first and guards the memcmp and the copies below.
  if (!key_line || key_line->size() != kAlgorithmBytes + kMinisignKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      std::memcmp(key_line->data(), "Ed", kAlgorithmBytes) != 0) {
    return std::unexpected("the update public key is not a minisign public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), key_line->data() + kAlgorithmBytes, kMinisignKeyIdBytes);
  std::memcpy(key.key.data(), key_line->data() + kAlgorithmBytes + kMinisignKeyIdBytes, key.key.size());
  return key;
}

std::expected<MinisignSignature, std::string> read_signature(std::string_view stored) {
  const auto text = file_text(stored);
  if (!text) return std::unexpected("the package signature is not valid base64");
  const auto lines = lines_of(*text);
  const std::string unreadable = "the package signature is not a minisign signature";
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. The untrusted comment is only checked for its prefix and then dropped.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(unreadable);
  }
  const auto signature_line = decode_base64(lines[1]);
  const auto global_line = decode_base64(lines[3]);
  if (!signature_line ||
      signature_line->size() != kAlgorithmBytes + kMinisignKeyIdBytes + crypto_sign_BYTES || !global_line ||
      global_line->size() != crypto_sign_BYTES) {
    return std::unexpected(unreadable);
  }
  MinisignSignature signature;
  // The case of the second letter matters: "ED" signs a BLAKE2b digest of the package, "Ed" the
  // package bytes themselves.
  const std::string_view algorithm(reinterpret_cast<const char*>(signature_line->data()), kAlgorithmBytes);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::unexpected("the package signature uses an algorithm other than Ed25519");
  }
  std::memcpy(signature.key_id.data(), signature_line->data() + kAlgorithmBytes, kMinisignKeyIdBytes);
  std::memcpy(signature.signature.data(), signature_line->data() + kAlgorithmBytes + kMinisignKeyIdBytes,
              crypto_sign_BYTES);
  // Kept without its prefix, because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(signature.global_signature.data(), global_line->data(), crypto_sign_BYTES);
  return signature;
}

// Minisign shows key ids as the little-endian number in hex.
std::string key_id_text(const std::array<std::uint8_t, kMinisignKeyIdBytes>& id) {
  std::string text;
  // Walks from the last byte to the first, so the bytes 34 12 at the start of the id appear as
  // "1234" at the end of the text.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) text += fmt::format("{:02X}", *byte);
  return text;
}

// The value of the tab-separated field "name:value" of a trusted comment.
std::optional<std::string_view> comment_field(std::string_view comment, std::string_view name) {
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // The length test keeps the index in range, and the colon keeps "versions:2" from answering
    // for "version". In "timestamp:17\tversion:1.2.0" the second field gives "1.2.0"; if a name
    // occurs twice, the first one counts.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return field.substr(name.size() + 1);
    }
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

bool signature_holds(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                     const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

std::expected<PackageSignatureCheck, std::string> PackageSignatureCheck::read(std::string_view public_key,
                                                                              std::string_view signature_text,
                                                                              std::string version) {
  // Must come before the other libsodium calls. Repeating it is fine: it then returns 1, and only
  // a negative result is a failure.
  if (sodium_init() < 0) return std::unexpected("the signature library could not start");
  const auto key = read_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  const auto signature = read_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  // Compared before any package byte is needed, so a wrong key gets an error of its own instead of
  // a plain mismatch at the end.
  if (signature->key_id != key->key_id) {
    return std::unexpected(fmt::format("the package was signed with another key (key id {}, expected {})",
                                       key_id_text(signature->key_id), key_id_text(key->key_id)));
  }
  return PackageSignatureCheck(*key, std::move(*signature), std::move(version));
}

PackageSignatureCheck::PackageSignatureCheck(MinisignPublicKey key, MinisignSignature signature,
                                             std::string version)
    : key_(key), signature_(std::move(signature)), version_(std::move(version)) {
  // No key is used, and the output length set here has to equal the one finish() asks for.
  if (signature_.prehashed) crypto_generichash_init(&digest_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void PackageSignatureCheck::add(std::span<const std::uint8_t> bytes) {
  // Does nothing for a signature over the plain bytes; finish() then reads the package in one go.
  if (signature_.prehashed) crypto_generichash_update(&digest_, bytes.data(), bytes.size());
}

std::expected<void, std::string> PackageSignatureCheck::finish(std::span<const std::uint8_t> package) {
  bool holds = false;
  // In this branch `package` is not read: the verdict is about the bytes passed to add(), so the
  // entire package must have gone through it, in order, beforehand. Taking the final digest also
  // closes the state, so finish() is meant for one call.
  if (signature_.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&digest_, digest.data(), digest.size());
    holds = signature_holds(signature_.signature, digest, key_);
  } else {
    holds = signature_holds(signature_.signature, package, key_);
  }
  if (!holds) return std::unexpected("the package signature does not match the package");

  const std::string& comment = signature_.trusted_comment;
  // The global signature is made over the package signature followed by the comment, which ties
  // the comment to this one signature.
  std::vector<std::uint8_t> signed_comment(signature_.signature.begin(), signature_.signature.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!signature_holds(signature_.global_signature, signed_comment, key_)) {
    return std::unexpected("the trusted comment of the package signature has been altered");
  }
  // Compared as text, so "1.2.0" and "v1.2.0" differ. A comment without a version field passes.
  if (const auto signed_version = comment_field(comment, "version");
      signed_version && *signed_version != version_) {
    return std::unexpected(fmt::format("the package is signed for version {}, but the release is {}",
                                       *signed_version, version_));
  }
  return {};
}

}  // namespace framework::detail
