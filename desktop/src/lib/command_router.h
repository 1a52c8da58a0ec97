// The invoke handler for the shell's own page commands.
//
// route_command answers true when the invocation names one of the shell's
// commands exactly (it then owns the call and answers it once), false for any
// other name (the framework then rejects the call as not found).
//
//   command                  arguments                          runs
//   js_log                   level, message: text               task pool
//   check_for_updates        -                                  task pool
//   install_update           -                                  task pool
//   start_device_link        server: text, web: text or null    task pool
//   convert_notify_to_panel  - (any arguments ignored)          inline
//   mesh_start               nick: text                         inline
//   mesh_stop                -                                  inline
//   mesh_join                chans: array of text               inline
//   mesh_send                chan, body, kind, replyTo: text    inline
//   mesh_send_to             peer, t: text; d: any JSON         inline
//   mesh_peers               -                                  inline
//
// Arguments are decoded in the order listed; the first one that is missing or
// of the wrong JSON type rejects the call with the framework's invalid-argument
// text, and the command does not run. A task-pool command is handed over whole
// (decoding included) and answers when it ends; an inline one answers before
// route_command returns, except mesh_send_to, which answers once its line is
// written: at once, or later from the link's writer thread. A command's own
// error text rejects the call unchanged. install_update never answers a
// success: the installer has started and the application is ending, so the
// page's call is left pending for good.
//
// Threads: route_command is called on the main thread.
#pragma once

#include <string_view>
#include <vector>

#include "framework/invocation.h"

namespace quorl {

bool route_command(framework::Invocation& invocation);

// The names of the shell's page commands, in the order above.
std::vector<std::string_view> page_command_names();

}  // namespace quorl
