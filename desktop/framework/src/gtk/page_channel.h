// PageChannel: the IPC between the pages of one webview and the core.
//
// Each webview has its own user content manager (so a message always names
// its view) holding, at document start in the top frame only: the framework's
// page script ipc_init.js, with the application's names and this view's start
// data (its labels and a random token) filled in (page_script.h), which
// defines the IPC object window[names.ipc_object] (desktop/framework/IPC.md);
// then the plugins' page scripts.
//
// page → native: the script message handler names.message_handler (with
// reply). Who calls is fixed here, never taken from the message: the window
// and webview labels of this view and the origin of the document it committed
// last. A message without this view's token (e.g. posted by an embedded frame,
// which can reach the handler but not the top page's script) is refused. The
// core's reply settles the page's promise with the JSON value or the error
// text; a reply the core drops unanswered rejects it.
//
// native → page: post() calls the page script's receive function with the
// message text as a string argument (never spliced into script text). A page
// that cannot take it (no framework script) drops it silently.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "backend.h"
#include "gtk/callback_guard.h"
#include "framework/glib_handles.h"
#include "page_origin.h"

namespace framework::gtk {

class PageChannel {
 public:
  // `names` outlive the channel.
  PageChannel(std::string window_label, std::string webview_label, const PageNames& names,
              detail::BackendHost& host, const CallbackGuard& guard);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Give this to the view at construction, then attach() the view.
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }
  void attach(WebKitWebView* view);

  // The serialised origin of the document committed last ("" before the first).
  const std::string& origin() const { return committed_ ? origin_.origin : kNoOrigin; }
  void post(const std::string& message);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void add_script(const std::string& source);

  std::string window_label_;
  std::string webview_label_;
  const PageNames& names_;
  const std::string local_origin_;
  // Names the receive call in the page's stack traces.
  const std::string receive_source_uri_;
  detail::BackendHost& host_;
  const CallbackGuard& guard_;
  std::string token_;
  bool committed_ = false;
  detail::PageOrigin origin_;
  static inline const std::string kNoOrigin;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace framework::gtk
