// libcurl set-up shared by every part of the program that makes HTTPS
// requests.
//
// init_curl() prepares libcurl and its TLS library once per process. Call it
// before creating the first handle; it is safe from any thread, any number of
// times. Panics when libcurl cannot be initialised.
//
// The TLS library is told not to tear itself down at process exit: a worker
// may still be inside a transfer then (an update check in flight when the
// user quits), and removing the library from under it would crash the
// process instead of letting it end with its exit code.
#pragma once

namespace framework {

void init_curl();

}  // namespace framework
