/*
 * Sorts WebKit's policy decisions into those whose address goes to the hook now and those that
 * pass unasked for the moment. address_to_check chooses by decision type; for a plain navigation
 * it relies on checked_before_request, and a main-frame load passed over there is caught at its
 * response decision. check_failed_load covers loads that end before such a response. Nothing is
 * kept between calls.
 */
#include "gtk/navigation_check.h"

#include <libsoup/soup.h>

#include <string_view>

namespace framework::gtk {
namespace {

std::string uri_of(WebKitURIRequest* request) {
  const char* uri = webkit_uri_request_get_uri(request);
  // A missing address becomes "", which still goes to the hook, unlike nullopt, which skips it.
  return std::string(uri ? uri : "");
}

// WebKit names the fetch destination only on a redirect's request.
bool is_frame_redirect(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  std::string_view text = destination ? destination : "";
  return text == "iframe" || text == "frame";
}

// The strings must match exactly: "/x" and "/x#top" differ. A view without an address matches
// nothing.
bool is_shown_address(WebKitWebView* view, WebKitURIRequest* request) {
  const char* shown = webkit_web_view_get_uri(view);
  const char* uri = webkit_uri_request_get_uri(request);
  return shown && uri && std::string_view(shown) == uri;
}

bool checked_before_request(WebKitWebView* view, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // Settled before the navigation type, because a redirected link click in a frame would otherwise
  // count as a click and be checked.
  if (webkit_navigation_action_is_redirect(action)) return !is_frame_redirect(request);
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    default:
      return is_shown_address(view, request);
  }
}

}  // namespace

std::optional<std::string> address_to_check(WebKitWebView* view, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
      // A new-window request is checked whatever its navigation type or address.
      if (!new_window && !checked_before_request(view, action)) return std::nullopt;
      return uri_of(webkit_navigation_action_get_request(action));
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return std::nullopt;
      return uri_of(webkit_response_policy_decision_get_request(response));
    }
  }
  return std::nullopt;
}

bool check_failed_load(const GError* error) {
  // In the network domain only the cancelled code is left out, so an unreachable host still
  // answers true; a null error answers false.
  return error && error->domain != WEBKIT_POLICY_ERROR &&
         !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

}  // namespace framework::gtk
