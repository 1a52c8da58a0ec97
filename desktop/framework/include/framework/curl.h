// libcurl for every part of the program that makes HTTP(S) requests: the
// process-wide set-up and the owners of libcurl's handles.
//
// make_curl_easy() prepares libcurl and its TLS library (once per process,
// from any thread) and hands out a new transfer handle, or a null one when
// libcurl cannot make one. Panics when libcurl cannot be initialised.
// CurlEasy and CurlList own a transfer handle and a header list; each handle
// belongs to one thread at a time.
//
// The TLS library is told not to tear itself down at process exit: a worker
// may still be inside a transfer then (an update check in flight when the
// user quits), and removing the library from under it would crash the
// process instead of letting it end with its exit code.
#pragma once

#include <curl/curl.h>

#include "framework/c_handle.h"

namespace framework {

using CurlEasy = CHandle<CURL, curl_easy_cleanup>;
using CurlList = CHandle<curl_slist, curl_slist_free_all>;

CurlEasy make_curl_easy();

}  // namespace framework
