// The command line this process was started with, read back from the system
// (the application's entry point hands no arguments to the framework).
//
// The gtk backend forwards it to the first instance of a single-instance
// application. In test builds "--automation" (added by WebKitWebDriver when it
// starts the application) is taken out and reported in `automation`; release
// builds leave it in place like any other argument.
// Linux only (/proc/self/cmdline); main thread, at start.
#pragma once

#include <string>
#include <vector>

namespace framework::gtk {

struct LaunchArguments {
  std::vector<std::string> argv;  // argv[0] first; never empty
  bool automation = false;
};

// `program_name` stands in for argv[0] when the system tells none.
LaunchArguments launch_arguments(const std::string& program_name);

}  // namespace framework::gtk
