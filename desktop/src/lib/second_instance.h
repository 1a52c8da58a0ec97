// The single-instance callback: brings the running instance's main window
// forward when the program is started again.
//
// Unminimizes the window `main` when it is minimized, shows it and gives it
// the input focus. The second launch's arguments and working directory are
// ignored; a missing window or a failing window operation is ignored too.
//
// Threads: called on the main thread of the first instance.
#pragma once

#include <string>
#include <vector>

#include "framework/app_handle.h"

namespace quorl {

void on_second_instance(const framework::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace quorl
