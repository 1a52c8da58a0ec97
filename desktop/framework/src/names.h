// The rule shared by window labels and event names: non-empty, made of ASCII
// letters, digits and '-', '/', ':', '_'.
#pragma once

#include <algorithm>
#include <string_view>

namespace framework::detail {

inline constexpr std::string_view kNameRule =
    "must be non-empty and use only letters, digits, '-', '/', ':' and '_'";

inline bool is_valid_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace framework::detail
