/*
 * Drains the request's body stream into one string, in pieces of up to 64 KiB, until the stream
 * ends, a read fails or a piece would pass the limit.
 */
#include "gtk/request_body.h"

#include <array>

#include <fmt/format.h>

#include "framework/glib_handles.h"

namespace framework::gtk {

std::expected<std::string, std::string> read_request_body(WebKitURISchemeRequest* request,
                                                          std::size_t limit) {
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  // A request without a body has no stream, and gives an empty text rather than an error.
  if (!stream) return body;
  std::array<char, 64 * 1024> piece;
  for (;;) {
    GError* raw = nullptr;
    gssize read = g_input_stream_read(stream.get(), piece.data(), piece.size(), nullptr, &raw);
    GErrorPtr failure(raw);
    if (read < 0) return std::unexpected("the page message could not be read: " + error_text(failure));
    if (read == 0) return body;
    // Checked before the append, so the string never grows past the limit; a body of exactly
    // `limit` bytes is accepted.
    if (body.size() + static_cast<std::size_t>(read) > limit)
      return std::unexpected(
          fmt::format("the page message could not be read: it is longer than {} bytes", limit));
    body.append(piece.data(), static_cast<std::size_t>(read));
  }
}

}  // namespace framework::gtk
