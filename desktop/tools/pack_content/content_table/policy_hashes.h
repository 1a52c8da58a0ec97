// Content-security-policy hash sources of packaged files: "'sha256-" + the
// standard Base64 of the SHA-256 digest of the bytes + "'" (53 characters).
//
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorl::manifest {

std::string sha256_source(std::string_view bytes);

// The hash sources of an HTML page's inline scripts (<script> elements without
// a src attribute) and inline style sheets (<style> elements), in document
// order, each hashing the exact text between the element's tags. Comments are
// skipped; a "<" that no letter, "/", "!" or "?" follows is text, as in
// "a < b"; an element left open runs to the end of the page.
std::vector<std::string> inline_hashes(std::string_view html);

}  // namespace quorl::manifest
