/*
 * Turns a ContentResponse into WebKit's own response object, or fails the request with a GIO
 * error. The body reaches WebKit as a memory stream over the response's own bytes, with its exact
 * length, and the headers are built in full before they are handed over.
 */
#include "gtk/scheme_response.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/glib_handles.h"

namespace framework::gtk {

void finish_with(WebKitURISchemeRequest* request, ContentResponse response) {
  // Moved to the heap so that the bytes are not copied and can outlive this call: the GBytes owns
  // the vector and deletes it when its last reference, the stream's included, is let go.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
      body));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto answer =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                        soup_status_get_phrase(static_cast<guint>(response.status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps repeated names as separate headers; the replace below then leaves a single
  // Content-Type, even if the list held one.
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    // The type WebKit goes by, and the header a page's fetch() sees.
    soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                              webkit_uri_scheme_request_get_uri(request)));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace framework::gtk
