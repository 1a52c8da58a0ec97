// Compiled into test builds only (see CMakeLists.txt).
#include <atomic>
#include <cstdio>

#include "gtk/first_command_mark.h"

namespace framework::gtk {

void mark_first_page_command() {
  static std::atomic<bool> marked{false};
  if (marked.exchange(true)) return;
  std::puts(kFirstCommandMark);
  std::fflush(stdout);
}

}  // namespace framework::gtk
