// Which of a view's policy decisions are put to the navigation hook, and
// when.
//
// The hook decides on the main frame's navigations; a frame inside a page is
// governed by that page's content security policy (frame-src), which WebKit
// enforces before it asks us at all. WebKitGTK 2.50's navigation decision
// does not say which frame navigates: only the response decision does
// (webkit_response_policy_decision_is_main_frame_main_resource), and the
// request of a redirect carries its fetch destination. So a navigation is
// checked
//   - before its request goes out: a followed link or a submitted form (in
//     whichever frame: the two cannot be told apart), a request for a new
//     window, a redirect whose Sec-Fetch-Dest is not "iframe" or "frame",
//     and a load of the address the view is already showing or loading
//     (the application's own loads and reloads);
//   - never: a frame's redirect (Sec-Fetch-Dest "iframe" or "frame");
//   - when the main frame's document answers, for every other navigation (a
//     frame's first load, a script's, history's): its request goes out, and
//     a response of the main frame's document is checked then, so the main
//     frame never shows a document that the hook refuses. A main-frame load
//     of that kind that fails before any response is checked on its failure
//     (check_failed_load), so a refusal is still reported and the page stays.
//
// address_to_check answers the address to put to the hook for a decision now,
// or nullopt when this decision is not checked.
//
// Threads: main thread (WebKit's signals).
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace framework::gtk {

std::optional<std::string> address_to_check(WebKitWebView* view, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type);

// Whether a failed load of the main frame is put to the hook: a load refused
// by a policy decision or cancelled is not (it was decided already).
bool check_failed_load(const GError* error);

}  // namespace framework::gtk
