// The access-control data of the pages, compiled into the program.
//
// build_access_control() builds, from constant data and without reading any
// file, the permission catalogue of the framework's areas and plugins and the
// grants that the application's one capability resolves to: the windows
// `main` and `notify` of the application's own origin may call a fixed list
// of framework and plugin commands; nothing is denied explicitly; the link
// opener may open "mailto:", "tel:", "http://" and "https://" addresses.
//
// The returned AccessControl answers the framework's check of every page
// call: a "plugin:" command runs only with a grant entry that applies to the
// caller's origin and window label; any other name is one of the shell's own
// commands, which a page of the application's own origin may call from any
// window and a page of any other origin may not. A refusal reads
// "Command {name} not allowed by ACL".
//
// Threads: build once at start (any thread); the result is immutable and safe
// to read from any thread.
#pragma once

#include <memory>

#include "framework/acl.h"

namespace quorl::manifest {

std::shared_ptr<const framework::AccessControl> build_access_control();

}  // namespace quorl::manifest
