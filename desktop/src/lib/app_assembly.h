// What the application is assembled from, after the single-instance plugin and
// the context: the remaining plugins in their fixed order and the shell's hooks.
//
// add_plugins registers, in this order: the updater (only when the
// configuration's plugins section has the exact key "updater"), the link
// opener (page links open on click), desktop notifications, logging (Info,
// files of at most 10,000,000 bytes, the window-system and webview layers at
// Warn), window state (everything but the maximized state; never the window
// `notify`) and the shell's "link-router".
//
// add_hooks registers setup_app, route_command, handle_menu_event and
// handle_window_event.
//
// Threads: the main thread, before the application is built.
#pragma once

#include "framework/builder.h"
#include "framework/context.h"

namespace quorl {

void add_plugins(framework::Builder& builder, const framework::Config& config);
void add_hooks(framework::Builder& builder);

}  // namespace quorl
