// Percent-encoding of query values, both ways, byte by byte. Pure functions;
// thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quorl::devicelink {

// Keeps A-Z, a-z, 0-9, "-", ".", "_" and "~"; every other byte becomes "%"
// and two upper-case hexadecimal digits.
std::string encode_component(std::string_view text);

// A form-encoded value as bytes: each "+" is a space, then each "%" with two
// hexadecimal digits (either case) is the byte they denote. A "%" that starts
// no such escape stays as it is. The result need not be valid UTF-8.
std::string decode_form_value(std::string_view value);

}  // namespace quorl::devicelink
