// The process's start: installs the panic report, assembles the application
// from its plugins, the built-in context and the shell's hooks, builds it and
// hands the main thread to the event loop, which ends the process.
//
// Failures end the process: a context builder that panics ends it with exit
// code 101 and one line on standard error before any window opens; a context
// thread that cannot start, or a build that fails, panics on the main thread.
// A second launch of a running application exits with code 0 during the build
// after bringing the first instance's main window forward.
//
// Threads: call once, on the main thread; never returns.
#pragma once

namespace quorl {

[[noreturn]] void run();

}  // namespace quorl
