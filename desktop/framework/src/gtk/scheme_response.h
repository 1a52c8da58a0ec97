// Answering a request to the application's content scheme.
//
// finish_with() answers with the response's status, type, headers and body;
// finish_not_found() fails the request as "not found: <its address>", which a
// page sees as a network error.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/content.h"

namespace framework::gtk {

void finish_with(WebKitURISchemeRequest* request, ContentResponse response);
void finish_not_found(WebKitURISchemeRequest* request);

}  // namespace framework::gtk
