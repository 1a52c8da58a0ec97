// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) with their precedence
// rules: pre-release identifiers compare numerically when both are numeric,
// else in byte order; a version with a pre-release is lower than without;
// build metadata orders after (a version with build metadata follows the same
// version without it, and build parts compare like pre-release parts).
#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  static std::expected<SemVer, std::string> parse(std::string_view text);
  std::string to_string() const;
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace framework
