// Reading the page message that a command request of the page script carries
// in its body (desktop/framework/IPC.md).
//
// Only for a request that has shown its view's token: WebKitGTK fails inside
// webkit_uri_scheme_request_get_http_body (the process ends) for a body
// backed by blob data (a Blob, a File, FormData holding a file), which the
// page script never sends but any other script can.
//
// The first kInlineBodyBytes are read at once, on the main thread; a message
// that ends within them is read there too, and `done` runs before
// read_page_message_body returns. A longer body is read on the task pool,
// from the body's stream, so that the main loop goes on while a message of
// hundreds of MiB is read (GIO reads such streams on its own threads too);
// `done` then runs later, on the main loop. Either way it runs once, with the
// request, which is held until then, and the message read (or why it could
// not be read: "the page message could not be read: …" for a failed read,
// the texts of read_page_message otherwise).
//
// Threads: call on the main thread; `done` runs there.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>

#include "page_message.h"

namespace framework::gtk {

inline constexpr std::size_t kInlineBodyBytes = 64 * 1024;

using MessageRead = std::function<void(WebKitURISchemeRequest* request, detail::ReadPageCall call)>;

void read_page_message_body(WebKitURISchemeRequest* request, MessageRead done);

}  // namespace framework::gtk
