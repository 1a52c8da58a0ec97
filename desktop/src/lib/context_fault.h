// A fault that test builds can inject into context creation, so that an
// end-to-end test sees how the start ends when the context builder panics.
//
// In a test build, panic_if_context_fault_requested() panics when the
// environment variable QUORL_TEST_CONTEXT_PANIC is set (to anything). Release
// builds have no such switch: the call does nothing.
//
// Threads: the context-creation thread.
#pragma once

namespace quorl {

inline constexpr const char* kContextFaultVariable = "QUORL_TEST_CONTEXT_PANIC";

#ifdef QUORL_TEST_BUILD
void panic_if_context_fault_requested();
#else
inline void panic_if_context_fault_requested() {}
#endif

}  // namespace quorl
