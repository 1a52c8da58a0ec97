/*
 * Finds the inline scripts and styles of a page in one forward scan and hashes their text.
 * inline_hashes stops at each "<" outside comments and element text, lets opens_markup tell markup
 * from text, and passes markup to read_opening_tag, whose end offset is where the scan goes on.
 * The text up to the closing tag then goes to sha256_source.
 */
#include "content_table/policy_hashes.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quorl::manifest {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower takes only unsigned char values or EOF; a negative char passed as it is
           // would be undefined behaviour.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::size_t ifind(std::string_view haystack, std::string_view needle, std::size_t from) {
  // Written as a sum, since haystack.size() - needle.size() would wrap when the haystack is the
  // shorter one.
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    if (iequals(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// As a browser reads it, "<" begins a tag or a declaration only when an ASCII
// letter, "/", "!" or "?" follows; otherwise it is text, and a tag right after
// it is still a tag.
bool opens_markup(std::string_view html, std::size_t at) {
  if (at + 1 >= html.size()) return false;
  const char next = html[at + 1];
  const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
  return letter || next == '/' || next == '!' || next == '?';
}

struct OpeningTag {
  std::string_view name;
  bool has_src = false;
  std::size_t end = 0;  // just past '>'
};

// Reads the tag that opens at html[at] == '<' with its attribute names; quoted
// values may hold '>' and blanks.
OpeningTag read_opening_tag(std::string_view html, std::size_t at) {
  OpeningTag tag;
  std::size_t i = at + 1;
  const std::size_t name_start = i;
  while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/') ++i;
  // A closing tag such as "</p>" stops at its "/" at once, so its name is empty and inline_hashes
  // passes over it.
  tag.name = html.substr(name_start, i - name_start);
  while (i < html.size() && html[i] != '>') {
    if (is_space(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    const std::size_t attr_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>') ++i;
    // The whole attribute name is compared, so "data-src" does not count as a src.
    if (iequals(html.substr(attr_start, i - attr_start), "src")) tag.has_src = true;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        // Only the same kind of quote closes the value; an unclosed one runs to the end of the
        // page.
        const std::size_t close = html.find(html[i], i + 1);
        i = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  // Without a ">" i is already html.size(), and the bound keeps end valid for substr.
  tag.end = std::min(i + 1, html.size());
  return tag;
}

}  // namespace

std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // The 32 digest bytes need 44 Base64 characters, and the macro counts the NUL as well, so the
  // string starts with 45.
  std::string base64(sodium_base64_ENCODED_LEN(digest.size(), kVariant), '\0');
  sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(), kVariant);
  base64.resize(base64.size() - 1);  // the terminating NUL
  return "'sha256-" + base64 + "'";
}

std::vector<std::string> inline_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const std::size_t close = html.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    if (!opens_markup(html, i)) {
      ++i;  // a "<" of the text, as in "a < b"
      continue;
    }
    const OpeningTag tag = read_opening_tag(html, i);
    i = tag.end;
    const bool script = iequals(tag.name, "script");
    if (!script && !iequals(tag.name, "style")) continue;
    const std::string closing = script ? "</script" : "</style";
    // ifind's npos is the largest size_t, so min turns "no closing tag" into the end of the page.
    const std::size_t close = std::min(ifind(html, closing, i), html.size());
    if (!(script && tag.has_src)) hashes.push_back(sha256_source(html.substr(i, close - i)));
    // Going on from the closing tag keeps a "<" inside the element's text from being read as
    // markup, also for a script with src, which is not hashed.
    i = close;
  }
  return hashes;
}

}  // namespace quorl::manifest
