// WebEngine: the application's one WebKitWebContext and one WebKitSettings.
//
// The context keeps the pages' storage under the user's data and cache
// folders (<XDG data>/<identifier>, <XDG cache>/<identifier>) and serves the
// application's content scheme (Config::page_names; registered secure and
// CORS-enabled, never local): every request to <scheme>://localhost is
// answered from BackendHost::on_content_request with the requesting view's
// origin, except a POST to kPageMessagePath or kPageEventsPath, a request of
// the page script, which goes to the requesting view's PageChannel; any other
// host is answered "not found" (and the view's channel notes the refusal).
// The settings are configured here, before any
// view exists, and every view shares them.
//
// In test builds started by WebKitWebDriver (`automation`), the context
// accepts automation sessions and hands them the view `automation_view()`
// answers (the first window's view).
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "backend.h"
#include "framework/glib_handles.h"
#include "gtk/callback_guard.h"

namespace framework::gtk {

class WebEngine {
 public:
  struct Hooks {
    // The serialised origin of the page a view shows now ("" when it has
    // shown none yet).
    std::function<std::string(WebKitWebView*)> view_origin;
    // The view an automation session drives, or null.
    std::function<WebKitWebView*()> automation_view;
  };

  WebEngine(const Context& context, detail::BackendHost& host, const CallbackGuard& guard, Hooks hooks,
            bool automation);
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  WebKitWebContext* context() const { return context_.get(); }
  WebKitSettings* settings() const { return settings_.get(); }
  bool automation() const { return automation_; }
  const PageNames& page_names() const { return names_; }
  // "<content scheme>://localhost".
  const std::string& local_origin() const { return local_origin_; }

 private:
  static void on_content_request(WebKitURISchemeRequest* request, gpointer self);
  void answer_content_request(WebKitURISchemeRequest* request);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  detail::BackendHost& host_;
  const CallbackGuard& guard_;
  Hooks hooks_;
  bool automation_;
  const PageNames& names_;  // the context's, which outlives the engine
  const std::string local_origin_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitWebContext> context_;
};

}  // namespace framework::gtk
