/*
 * Walks the query from "&" to "&" and decodes only the value of the first matching piece; keys are
 * compared undecoded.
 */
#include "devicelink/query_param.h"

#include "devicelink/percent_encoding.h"
#include "devicelink/utf8_text.h"

namespace quorl::devicelink {

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t amp = query.find('&', start);
    const std::size_t end = amp == std::string_view::npos ? query.size() : amp;
    const std::string_view piece = query.substr(start, end - start);
    // Only the first "=" divides, so "a=b=c" has the value "b=c".
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos && piece.substr(0, equals) == key) {
      return to_utf8_lossy(decode_form_value(piece.substr(equals + 1)));
    }
    // After the last piece this is size + 1, which ends the loop.
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace quorl::devicelink
