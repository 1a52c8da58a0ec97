// Device link: signs this desktop in to an account on a chat server through
// the system browser.
//
// A run opens the server's approval page `link.html` with the system's handler
// for web addresses, waits on a loopback listener (127.0.0.1, a port the system
// chooses) for the browser to come back with an approval code, and trades that
// code, protected by PKCE (S256) and a random state, for a session token at the
// server's "/api/auth/device-link/token". Nothing is stored; the token is only
// returned.
//
// Inputs: `server`, the chat server's base address (http or https; the token
// request goes there); `web`, the base address of the approval page, or
// nullopt for the same address as `server`.
// Output: the session token, or one error text (an operating-system error as
// "message (os error N)", "timed out waiting for approval", "link refused: "
// and the browser's error value, "server refused the code (401 Unauthorized)",
// "server returned no token", or the HTTP client's own text).
// Threads: blocking; runs on a worker of the asynchronous task pool for up to
// the approval timeout plus one request-line timeout, then for the token
// request. Runs share nothing; several may be under way at once.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "framework/app_handle.h"

namespace quorl::devicelink {

// How long a run waits. The page command always uses the defaults; tests
// shorten them.
struct DeviceLinkSettings {
  // From just before the wait starts until no further connection is accepted.
  std::chrono::steady_clock::duration approval_timeout = std::chrono::seconds(180);
  // Longest time one accepted connection may take to send its request line.
  std::chrono::steady_clock::duration request_line_timeout = std::chrono::seconds(10);
};

// The page command `start_device_link`, with the default settings.
std::expected<std::string, std::string> start_device_link(const framework::AppHandle& app, std::string server,
                                                          std::optional<std::string> web);

// One run with the given settings.
std::expected<std::string, std::string> run_device_link(const std::string& server,
                                                        const std::optional<std::string>& web,
                                                        const DeviceLinkSettings& settings);

}  // namespace quorl::devicelink
