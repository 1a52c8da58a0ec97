// The application context that the framework starts from, fixed at build
// time: identity, the window `main`, the content security policy, the updater
// entry (the default service's update endpoint and the release public key),
// the names the pages see, the package information, the default window icon,
// the packaged content and the pages' access-control data.
//
// build_context reads no file, environment variable or option; the only thing
// it loads is the application icon built into the executable. A broken icon
// logs a warning and leaves the context without a default window icon.
// Runs once per process at start, on the context-creation thread.
#pragma once

#include "framework/context.h"
#include "manifest/packaged_content.h"

namespace quorl::manifest {

framework::Context build_context(PackagedContent content);

// The names the web client's pages are written against: the content scheme
// "quorl" (local origin quorl://localhost) and the IPC object
// "__QUORL_IPC__" (window.__QUORL_IPC__). Part of the context; on their own
// for tests that assemble a context of their own.
framework::PageNames page_names();

}  // namespace quorl::manifest
