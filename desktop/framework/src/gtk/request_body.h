// The body of a request of the page script: text, read whole, at once.
//
// Only for a request that has shown its view's token: WebKitGTK fails inside
// webkit_uri_scheme_request_get_http_body (the process ends) for a body
// backed by blob data (a Blob, a File, FormData holding a file), which the
// page script never sends but any other script can. The page script's bodies
// are parts of at most a few MiB (page_batch_reader.h), so reading one on the
// main thread is a copy of that much.
//
// Errors: "the page message could not be read: " and the stream's error, or
// "… it is longer than <limit> bytes" for a body longer than `limit`.
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <expected>
#include <string>

namespace framework::gtk {

std::expected<std::string, std::string> read_request_body(WebKitURISchemeRequest* request, std::size_t limit);

}  // namespace framework::gtk
