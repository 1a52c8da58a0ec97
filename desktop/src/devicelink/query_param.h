// Reading one value out of a form-encoded query text ("a=1&b=2"). Pure;
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::devicelink {

// The decoded value of the first "key=value" piece of `query` (pieces split at
// "&"; pieces without "=" skipped; keys compared byte for byte), or nullopt.
// Decoding: decode_form_value, then invalid UTF-8 replaced by U+FFFD.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

}  // namespace quorl::devicelink
