// Any bytes as a query or a request line from the browser: the text helpers
// and query_param must neither crash nor hang, whatever they give is valid
// UTF-8, and percent-encoding any bytes then decoding them gives the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicelink/percent_encoding.h"
#include "devicelink/query_param.h"
#include "devicelink/utf8_text.h"
#include "framework/utf8.h"

namespace {

using namespace quorl::devicelink;
using framework::is_valid_utf8;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_text(std::string_view text) {
  require(is_valid_utf8(text));
  const std::string_view trimmed = trim_white_space(text);
  require(is_valid_utf8(trimmed) && trim_white_space(trimmed) == trimmed);
  for (const auto piece : split_white_space(text)) {
    require(!piece.empty() && is_valid_utf8(piece) && split_white_space(piece).size() == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_text(to_utf8_lossy(bytes));
  if (is_valid_utf8(bytes)) check_text(bytes);
  for (const char* key : {"state", "error", "code", ""}) {
    if (const auto value = query_param(bytes, key)) check_text(*value);
  }
  require(decode_form_value(encode_component(bytes)) == bytes);
  return 0;
}
