#include "devicelink/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorl::devicelink {
namespace {

struct Decoded {
  std::optional<char32_t> code_point;  // nullopt: an ill-formed part
  std::size_t length;                  // bytes consumed, at least 1
};

// Decodes the sequence at the start of `bytes` (not empty). An ill-formed part
// is as long as the longest prefix that could still have begun a well-formed
// sequence, so "\xE2\x82" followed by "A" is one replacement, then "A".
Decoded decode_one(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t need = 0;
  char32_t value = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= bytes.size()) return {std::nullopt, i};
    const std::uint8_t b = byte(i);
    const bool fits = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {std::nullopt, i};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Calls `visit(code_point_or_nullopt, offset, length)` for every sequence.
template <class Visit>
void for_each_sequence(std::string_view bytes, Visit visit) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded d = decode_one(bytes.substr(at));
    visit(d.code_point, at, d.length);
    at += d.length;
  }
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  for_each_sequence(bytes, [&](std::optional<char32_t> c, std::size_t at, std::size_t length) {
    if (c) {
      text.append(bytes.substr(at, length));
    } else {
      text.append(kReplacement);
    }
  });
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  std::optional<std::size_t> first;
  std::size_t end = 0;
  for_each_sequence(text, [&](std::optional<char32_t> c, std::size_t at, std::size_t length) {
    if (c && is_white_space(*c)) return;
    if (!first) first = at;
    end = at + length;
  });
  return first ? text.substr(*first, end - *first) : std::string_view{};
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::optional<std::size_t> start;
  for_each_sequence(text, [&](std::optional<char32_t> c, std::size_t at, std::size_t) {
    const bool space = c && is_white_space(*c);
    if (space && start) {
      pieces.push_back(text.substr(*start, at - *start));
      start.reset();
    } else if (!space && !start) {
      start = at;
    }
  });
  if (start) pieces.push_back(text.substr(*start));
  return pieces;
}

}  // namespace quorl::devicelink
