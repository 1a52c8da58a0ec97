// The link router: keeps the application's webviews on its own addresses.
//
// check_navigation answers whether a webview may load `url`:
//   - every scheme other than http and https is allowed (the content scheme
//     "quorl://", "about:", "data:", "blob:", "mailto:", "tel:", …), and so is
//     any text shorter than 7 bytes;
//   - an http address is allowed when its host is exactly "localhost",
//     "127.0.0.1" or the local-origin host "quorl.localhost" (any port, path
//     or query); an https address when its host is "quorl.localhost";
//   - any other http or https address is refused and, when it names a host,
//     sent to every window and webview as the event "open-external-link"
//     with the address in its standard serialisation (scheme and host in
//     lower case, no default port) as a JSON string, so that the page opens it
//     in the system's browser. A failed emission is ignored.
// Hosts are compared whole, after the address is parsed: a host that only
// begins with an allowed one ("localhost.example.net") or that hides behind
// user information ("localhost@example.net") is an outside address.
//
// link_router_plugin() is the plugin "link-router": no commands, only this
// navigation hook, which uses the application that builds it.
//
// Threads: the main thread, as the framework asks.
#pragma once

#include <memory>
#include <string_view>

#include "framework/app_handle.h"
#include "framework/plugin.h"

namespace quorl {

bool check_navigation(const framework::AppHandle& app, std::string_view url);

std::unique_ptr<framework::Plugin> link_router_plugin();

}  // namespace quorl
