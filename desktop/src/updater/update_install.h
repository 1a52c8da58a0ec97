// Update installation: the page command `install_update`.
//
// Checks the endpoint once more (600 s request time-out), downloads the
// release's package while sending update://progress to every window —
// [bytes received so far, announced size or null] after each received piece,
// then [1,1] once the download is complete — has the updater verify the
// package's signature and start its installer, after which the application
// ends with exit code 0 and the call is never answered.
//
// Errors (rejection texts): "this build has no updater" when the updater is
// not configured (no request is made), "no update available" when the check
// finds nothing newer, otherwise the updater's own error text.
//
// Threads: blocks for the whole download; run it as a task on the
// application's asynchronous pool. The progress counter belongs to one call;
// concurrent installations share nothing but the application handle.
#pragma once

#include <expected>
#include <string>

#include "framework/app_handle.h"

namespace quorl::updater {

// On success the installer has started and the application is ending (its
// exit with code 0 has been requested): the caller must not answer the page.
std::expected<void, std::string> install_update(const framework::AppHandle& app);

}  // namespace quorl::updater
