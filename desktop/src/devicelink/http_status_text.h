// An HTTP status as people read it: "401 Unauthorized". Pure; thread-safe.
#pragma once

#include <string>

namespace quorl::devicelink {

// The number, a space and the status's standard reason phrase, or
// "<unknown status code>" for a number without one: "418 I'm a teapot",
// "599 <unknown status code>".
std::string http_status_text(long status);

}  // namespace quorl::devicelink
