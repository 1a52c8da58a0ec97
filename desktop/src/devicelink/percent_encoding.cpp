/*
 * Encodes and decodes query values one byte at a time, so a UTF-8 character of several bytes
 * becomes several escapes. The two directions differ on spaces: the encoder writes "%20", while
 * the decoder takes both that and "+".
 */
#include "devicelink/percent_encoding.h"

#include <optional>

namespace quorl::devicelink {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::optional<unsigned char> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::string encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char ch : text) {
    // char may be signed; without the cast a byte such as 0xC3 could be negative and index outside
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      encoded += ch;
    } else {
      encoded += '%';
      // High half first: "/" is 0x2F, which gives "%2F".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

std::string decode_form_value(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  // One pass: a "+" is never a hexadecimal digit, so turning it into a space
  // first or during the scan gives the same bytes.
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both digits must lie within the value; in "%4" the test 0 + 2 < 2 fails and the "%" is
    // copied.
    if (value[i] == '%' && i + 2 < value.size()) {
      const auto high = hex_value(value[i + 1]);
      const auto low = hex_value(value[i + 2]);
      if (high && low) {
        decoded += static_cast<char>((*high << 4) | *low);
        // Skips the two digits, and the loop's own step passes the "%". The decoded byte is not
        // looked at again, so "%2B" yields "+", not a space.
        i += 2;
        continue;
      }
    }
    decoded += value[i] == '+' ? ' ' : value[i];
  }
  return decoded;
}

}  // namespace quorl::devicelink
