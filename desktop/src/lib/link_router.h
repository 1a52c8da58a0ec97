// The link router: keeps the application's webviews on its own addresses.
//
// link_router_plugin() is the plugin "link-router": no commands, only a
// navigation hook, which answers whether a webview may load `url`, the
// address text as the engine hands it over, for the application that builds
// the plugin:
//   - any text shorter than 7 bytes is allowed, and so is every scheme other
//     than http and https (the content scheme "quorl://", "about:", "data:",
//     "blob:", "mailto:", "tel:", …);
//   - an http address is allowed when its host is exactly "localhost",
//     "127.0.0.1" or the local-origin host "quorl.localhost" (any port, path
//     or query); an https address when its host is "quorl.localhost";
//   - every other http or https address is refused and sent to every window
//     and webview as the event "open-external-link", whose payload is the
//     address text unchanged as a JSON string, so that the page opens it in
//     the system's browser. A failed emission is ignored.
// Scheme and host are read as a standard (WHATWG) URL parser reads them
// (lib/url_host.h): a host that only begins with an allowed one
// ("localhost.example.net", "localhost;x"), hides behind user information
// ("localhost@example.net") or ends in a dot is an outside host, while
// "0x7f.1" and "LOCAL%48OST" are the hosts they stand for. An address whose
// host cannot be read strictly is refused and sent out like any outside one.
//
// Threads: the main thread, as the framework asks.
#pragma once

#include <memory>
#include <string_view>

#include "framework/plugin.h"

namespace quorl {

std::unique_ptr<framework::Plugin> link_router_plugin();

}  // namespace quorl
