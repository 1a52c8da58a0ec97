/*
 * Reads version text into a SemVer, writes it back and puts versions in order. parse() cuts off
 * build metadata and pre-release first, then checks the three core numbers with parse_number() and
 * the two tails with parse_identifiers(); the first problem found ends the parse and is returned
 * as text. Identifiers stay strings, so a numeric one may have any length, while a core number
 * must fit an unsigned long long. Comparison goes on to the next part only while the earlier ones
 * are equal.
 */
#include "framework/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace framework {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// `what` only names the field in the error text. A lone "0" passes, "01" is refused.
std::expected<unsigned long long, std::string> parse_number(std::string_view part, std::string_view what) {
  if (!is_digits(part)) return std::unexpected(fmt::format("invalid {} number \"{}\"", what, part));
  if (part.size() > 1 && part.front() == '0')
    return std::unexpected(fmt::format("invalid leading zero in {} number \"{}\"", what, part));
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The text is known to be all digits by now, so overflow is the one way the conversion can fail.
  if (error != std::errc() || end != part.data() + part.size())
    return std::unexpected(fmt::format("{} number \"{}\" is too large", what, part));
  return value;
}

// Dot-separated identifiers of a pre-release (numeric ones without leading
// zeros) or of build metadata (leading zeros allowed).
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       bool pre_release) {
  std::vector<std::string> parts;
  std::string_view what = pre_release ? "pre-release" : "build metadata";
  while (true) {
    // Without a further dot this is npos, so substr() takes the whole rest and the loop returns
    // after storing it.
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // Catches empty text as well as a leading, doubled or trailing dot: "a..b" fails on its second
    // round.
    if (part.empty()) return std::unexpected(fmt::format("empty {} identifier", what));
    if (!std::ranges::all_of(part, is_identifier_char))
      return std::unexpected(fmt::format("invalid character in {} identifier \"{}\"", what, part));
    if (pre_release && is_digits(part) && part.size() > 1 && part.front() == '0')
      return std::unexpected(fmt::format("invalid leading zero in pre-release identifier \"{}\"", part));
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers compare by value (digit strings of any length), then
// by length so that "01" follows "1"; numeric ones sort before alphanumeric
// ones, which compare in byte order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    auto strip = [](std::string_view s) {
      auto first = s.find_first_not_of('0');
      return first == std::string_view::npos ? std::string_view() : s.substr(first);
    };
    // With zeros stripped, the longer digit string is the larger number, and at equal length byte
    // order is numeric order. "10" against "9" is decided by size, 2 against 1; "12" against "15"
    // by the bytes. Zero becomes an empty string, shorter than any other value.
    auto as = strip(a), bs = strip(b);
    if (auto c = as.size() <=> bs.size(); c != 0) return c;
    if (auto c = as <=> bs; c != 0) return c;
    return a.size() <=> b.size();
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // When one list is the beginning of the other, the shorter sorts first: "rc" before "rc.1".
  return a.size() <=> b.size();
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  if (text.empty()) return std::unexpected("empty version text");
  std::string_view core = text;
  std::string_view pre_text, build_text;
  bool has_pre = false, has_build = false;
  // The '+' has to be cut off before looking for '-', since build metadata may contain hyphens: in
  // "1.0.0+a-b" there is no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build_text = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // single identifier "x-y".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre_text = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  SemVer version;
  unsigned long long* fields[] = {&version.major, &version.minor, &version.patch};
  std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return std::unexpected(fmt::format("version \"{}\" is not MAJOR.MINOR.PATCH", text));
    auto number = parse_number(core.substr(0, dot), names[i]);
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  // The flag, not the text, is tested, so that "1.0.0-" reaches parse_identifiers() and is refused
  // as an empty identifier.
  if (has_pre) {
    auto pre = parse_identifiers(pre_text, true);
    if (!pre) return std::unexpected(pre.error());
    version.pre = std::move(*pre);
  }
  if (has_build) {
    auto build = parse_identifiers(build_text, false);
    if (!build) return std::unexpected(build.error());
    version.build = std::move(*build);
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  // The separator is written only when identifiers follow it, because parse() refuses a bare '-'
  // or '+'.
  if (!pre.empty()) text += "-" + fmt::format("{}", fmt::join(pre, "."));
  if (!build.empty()) text += "+" + fmt::format("{}", fmt::join(build, "."));
  return text;
}

// For example 1.0.0-rc.2 < 1.0.0-rc.10 < 1.0.0 < 1.0.0+1.
std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
    return c;
  // A pre-release ranks below the release itself.
  if (pre.empty() != other.pre.empty())
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(pre, other.pre); c != 0) return c;
  // Build metadata follows the same version without it.
  return compare_identifiers(build, other.build);
}

}  // namespace framework
