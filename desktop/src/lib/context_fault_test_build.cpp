// Compiled into test builds only (see CMakeLists.txt).
#include <cstdlib>

#include "framework/panic.h"
#include "lib/context_fault.h"

namespace quorl {

void panic_if_context_fault_requested() {
  if (std::getenv(kContextFaultVariable) != nullptr) {
    framework::panic("context creation failed on request of the test environment");
  }
}

}  // namespace quorl
