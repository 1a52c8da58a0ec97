#include "gtk/request_body.h"

#include <fmt/format.h>

#include "framework/glib_handles.h"

namespace framework::gtk {

std::expected<std::string, std::string> read_request_body(WebKitURISchemeRequest* request,
                                                          std::size_t limit) {
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  constexpr std::size_t kPiece = 64 * 1024;
  for (;;) {
    const std::size_t held = body.size();
    body.resize(held + kPiece);
    GError* raw = nullptr;
    gssize read = g_input_stream_read(stream.get(), body.data() + held, kPiece, nullptr, &raw);
    GErrorPtr failure(raw);
    if (read < 0) return std::unexpected("the page message could not be read: " + error_text(failure));
    body.resize(held + static_cast<std::size_t>(read));
    if (read == 0) return body;
    if (body.size() > limit)
      return std::unexpected(
          fmt::format("the page message could not be read: it is longer than {} bytes", limit));
  }
}

}  // namespace framework::gtk
