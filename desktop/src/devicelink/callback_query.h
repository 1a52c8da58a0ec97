// The browser's request back to the loopback listener: the query of its
// request target (query_param.h reads the values in it).
//
// Only the request line is read; its method and path do not matter, the
// headers and body are never read. Thread-safe per connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "devicelink/loopback_listener.h"

namespace quorl::devicelink {

// A request line longer than this is nobody's callback: refused as senseless
// before it can grow without end.
inline constexpr std::size_t kMaxRequestLine = 64 * 1024;

// The query text of the connection's request (after the first "?" of the
// request target, possibly empty), or nullopt when the line did not end (line
// feed or end of stream) within `timeout`, could not be read, is longer than
// kMaxRequestLine, is not valid UTF-8, has no request target, or its target
// has no "?".
std::optional<std::string> read_callback_query(Connection& connection,
                                               std::chrono::steady_clock::duration timeout);

}  // namespace quorl::devicelink
