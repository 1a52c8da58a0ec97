// Any bytes as an address: reading its scheme and host must neither crash nor
// hang; a host that is read holds no character that no host may hold (outside
// an IPv6 address's brackets), and an address written with it reads back the
// same host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/url_host.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check_host(const std::string& host) {
  require(!host.empty());
  if (host.front() == '[') {
    require(host.back() == ']' && host.find_first_not_of("0123456789abcdef:", 1) == host.size() - 1);
  } else {
    for (char c : host) {
      const auto code = static_cast<unsigned char>(c);
      require(code > 0x20 && code < 0x7f && !(c >= 'A' && c <= 'Z'));
      require(std::string_view("#%/:<>?@[\\]^|").find(c) == std::string_view::npos);
    }
  }
  for (const char* scheme : {"http://", "https://"}) {
    auto again = quorl::read_web_host(scheme + host + "/");
    require(again.has_value() && *again == host);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string scheme = quorl::url_scheme(text);
  auto host = quorl::read_web_host(text);
  if (host) {
    require(scheme == "http" || scheme == "https");
    check_host(*host);
  }
  return 0;
}
