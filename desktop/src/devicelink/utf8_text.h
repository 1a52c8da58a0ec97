// UTF-8 text as the device link meets it: request lines, query values and the
// output of `hostname`, all bytes from outside that may not be valid UTF-8
// (framework/utf8.h checks them).
//
// White space means the Unicode White_Space property (tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorl::devicelink {

// `bytes` with each invalid sequence (each maximal ill-formed part, as Unicode
// recommends) replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// `text` (valid UTF-8) without white space at either end.
std::string_view trim_white_space(std::string_view text);

// The non-empty pieces of `text` (valid UTF-8) between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace quorl::devicelink
