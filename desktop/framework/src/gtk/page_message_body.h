// Reading the batch of page messages that a command request of the page
// script carries in its body (desktop/framework/IPC.md, page_message.h).
//
// Only for a request that has shown its view's token: WebKitGTK fails inside
// webkit_uri_scheme_request_get_http_body (the process ends) for a body
// backed by blob data (a Blob, a File, FormData holding a file), which the
// page script never sends but any other script can.
//
// The first kInlineBodyBytes are read at once, on the main thread; a batch
// that ends within them is read there too, and `done` runs before
// read_page_batch_body returns. A longer body is read on the task pool, from
// the body's stream, so that the main loop goes on while a message of
// hundreds of MiB is read (GIO reads such streams on its own threads too);
// `done` then runs later, on the main loop. Either way it runs once, with the
// `count` calls read (each, or why it could not be read: "the page message
// could not be read: …" for a failed read, the texts of read_page_batch
// otherwise).
//
// Threads: call on the main thread; `done` runs there.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "page_message.h"

namespace framework::gtk {

inline constexpr std::size_t kInlineBodyBytes = 64 * 1024;

using BatchRead = std::function<void(std::vector<detail::ReadPageCall> calls)>;

// `count`: 1 to kMaxBatchCalls.
void read_page_batch_body(WebKitURISchemeRequest* request, std::size_t count, BatchRead done);

}  // namespace framework::gtk
