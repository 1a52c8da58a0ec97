// The one UTF-8 check, for bytes that come from outside (a nearby link's
// lines, the device link's request lines and `hostname` output).
//
// Valid means UTF-8 as Unicode defines it: no overlong forms, surrogates or
// code points beyond U+10FFFF; NUL bytes are valid. Pure; thread-safe.
// Defined here, on GLib alone, so that every area may use it whichever
// framework library it is linked with.
#pragma once

#include <glib.h>

#include <string_view>

namespace framework {

inline bool is_valid_utf8(std::string_view bytes) {
  // GLib's validator refuses NUL bytes, which UTF-8 allows: check the pieces
  // between them.
  while (!bytes.empty()) {
    const std::size_t nul = bytes.find('\0');
    const std::string_view piece = bytes.substr(0, nul);
    if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return true;
}

}  // namespace framework
