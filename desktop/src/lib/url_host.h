// The scheme and host of an address, read as the WHATWG URL Standard's parser
// reads them (with no base URL), so that a decision on the host sees the host
// that a browser engine connects to, not a shorter or longer one.
//
// url_scheme(text): the scheme in lower case, or "" when the text does not
//   begin with one ("scheme:"). Like the standard's parser it ignores leading
//   and trailing C0 controls and spaces and every tab and newline.
//
// read_web_host(text): the host of an http or https address in the
//   standard's serialisation: a domain in lower case (a trailing dot kept), an
//   IPv4 address in dotted decimal whatever number form the text used
//   ("0x7f.1" is "127.0.0.1"), an IPv6 address in brackets in its shortest
//   form. Backslashes count as slashes, user information runs to the last "@"
//   of the authority, and the host is percent-decoded before it is checked.
//   nullopt where the standard's parser fails (no host, a host with a
//   forbidden code point, a malformed IPv4 or IPv6 address, a port that is
//   not a number up to 65535) or the text is not an http or https address.
//   Hosts that the standard would map through UTS #46 (any non-ASCII
//   character, or a label beginning "xn--") give nullopt too: they are
//   refused as unreadable rather than mapped.
//
// Threads: pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl {

std::string url_scheme(std::string_view text);

std::optional<std::string> read_web_host(std::string_view text);

}  // namespace quorl
