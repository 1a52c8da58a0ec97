// The small HTML page with which the loopback listener answers every request.
//
// Status 200 whatever the request was, then the connection is closed. Title
// and text are fixed texts of the device link; nothing that came with the
// request is ever put on the page. Thread-safe per connection.
#pragma once

#include <string_view>

#include "devicelink/loopback_listener.h"

namespace quorl::devicelink {

// Answers with a page titled `title` that shows `text`, and closes the
// connection. A failed write is ignored.
void write_page(Connection connection, std::string_view title, std::string_view text);

}  // namespace quorl::devicelink
