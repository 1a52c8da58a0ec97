// The process-wide panic report.
//
// The hook that make_panic_hook returns writes every panic to the log, at
// Error under the target "quorl_desktop_lib", as
//   "PANIC at <file>:<line>:<column>: <text>"
// (the text "<non-string panic payload>" when the panic carries none), then
// calls `previous` with the same information. While the logging facility is
// inactive (before the logging plugin is set up) it writes nothing itself.
//
// Threads: the hook runs on whichever thread panics.
#pragma once

#include <string>

#include "framework/panic.h"

namespace quorl {

framework::PanicHook make_panic_hook(framework::PanicHook previous);

// The log text of one panic.
std::string panic_report_text(const framework::PanicInfo& info);

}  // namespace quorl
