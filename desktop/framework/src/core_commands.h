// The framework's own command areas: "plugin:event|…", "plugin:window|…",
// "plugin:webview|…" and "plugin:app|…" (see desktop/framework/IPC.md).
//
// Each takes the command's name after "|" and answers the invocation; false
// for a name the area does not have. Main thread only.
#pragma once

#include <string_view>

#include "framework/invocation.h"

namespace framework::detail {

class AppCore;

bool handle_event_command(AppCore& core, std::string_view name, Invocation& invocation);
bool handle_window_command(AppCore& core, std::string_view name, Invocation& invocation);
bool handle_webview_command(AppCore& core, std::string_view name, Invocation& invocation);
bool handle_app_command(AppCore& core, std::string_view name, Invocation& invocation);

}  // namespace framework::detail
