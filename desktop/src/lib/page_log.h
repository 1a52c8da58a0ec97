// The page command `js_log`: the web client's diagnostic lines in the native
// log.
//
// Writes "[JS] " followed by `message` unchanged, under the target
// "quorl_desktop_lib", at the level that `level` names exactly: "error" Error,
// "warn" Warn, "debug" Debug, anything else Info. Nothing is written when that
// level is not enabled. Never fails.
//
// Threads: any (it runs on the asynchronous task pool).
#pragma once

#include <string_view>

#include "framework/log.h"

namespace quorl {

void js_log(std::string_view level, std::string_view message);

}  // namespace quorl
