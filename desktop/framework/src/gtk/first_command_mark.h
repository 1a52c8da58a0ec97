// A line that test builds print when the first page command arrives, so that
// the start-up benchmark can time a start from the process's launch to the
// moment its page first speaks to the native side.
//
// In a test build, mark_first_page_command() writes "page: first command" to
// standard output (flushed at once) the first time it is called in the
// process and does nothing afterwards. Release builds print nothing: the call
// does nothing.
//
// Threads: any thread.
#pragma once

namespace framework::gtk {

inline constexpr const char* kFirstCommandMark = "page: first command";

#ifdef FRAMEWORK_TEST_BUILD
void mark_first_page_command();
#else
inline void mark_first_page_command() {}
#endif

}  // namespace framework::gtk
