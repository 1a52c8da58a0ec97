// The origin of a page, as the IPC layer and the content scheme report it.
//
// page_origin(uri, local_origin) serialises the origin of a document's
// address the way a browser does ("scheme://host[:port]", host in lower case,
// default ports left out; a blob: address has the origin of the address
// inside it); an address without a host (about:, data:, file:) or one that
// does not parse has the opaque origin "null". `local` is true only for the
// application's own origin, `local_origin` ("<content scheme>://localhost",
// no port). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace framework::detail {

struct PageOrigin {
  std::string origin = "null";
  bool local = false;
};

PageOrigin page_origin(std::string_view uri, std::string_view local_origin);

}  // namespace framework::detail
