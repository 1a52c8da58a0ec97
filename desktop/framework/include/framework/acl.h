// Access control for page calls.
//
// The framework checks every page call against the application's AccessControl
// before dispatching it. The data is built once before the event loop runs and
// only read afterwards (thread-safe for reading).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/json.h"

namespace framework {

// Who is calling: fixed by the framework from the webview, never from the page.
struct Caller {
  std::string window_label;
  std::string webview_label;
  std::string origin;  // serialised origin, e.g. "https://example.net"
  bool local = false;  // the page is of the application's own origin
};

class AccessControl {
 public:
  virtual ~AccessControl() = default;
  // Allowed: the scope values that apply (a JSON array, possibly empty).
  // Refused: the refusal text ("Command {name} not allowed by ACL").
  virtual std::expected<Json, std::string> authorize(std::string_view command,
                                                     const Caller& caller) const = 0;
};

}  // namespace framework
