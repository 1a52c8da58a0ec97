// PageChannel: the IPC between the pages of one webview and the core.
//
// Each webview has its own user content manager holding, at document start in
// the top frame only: a one-line assignment of this view's start data (its
// labels, a random token and the address that page messages go to), the
// framework's page script ipc_init.js (window.__QUORL_IPC__, see
// desktop/framework/IPC.md), then the plugins' page scripts.
//
// Neither direction hands a JavaScript value to this process: reading one
// would start a JavaScript engine here, which costs the application process
// several MiB and a set of collector threads for as long as it runs.
//
// page → native: the page script POSTs "<token>\n<message>" to
// kPageMessagePath at the application's origin; WebEngine hands the body of
// such a request to the channel of the view that sent it (of()). Who calls is
// fixed here, never taken from the message: the window and webview labels of
// this view and the origin of the document it committed last. A message
// without this view's token (e.g. posted by an embedded frame, which can reach
// the address but not the top page's script) is refused. The core's reply
// settles the page's promise with the JSON value or the error text; a reply
// the core drops unanswered rejects it.
//
// native → page: post() runs the page script's receive function on the
// message text, written into the call as a JSON string literal in ASCII,
// which nothing in the text can end early. A page that cannot take it (no
// framework script) drops it silently.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "backend.h"
#include "framework/json.h"
#include "gtk/callback_guard.h"
#include "gtk/g_handles.h"
#include "gtk/page_origin.h"

namespace framework::gtk {

// The path, at the application's origin, that page messages are POSTed to.
inline constexpr const char* kPageMessagePath = "/__ipc";

class PageChannel {
 public:
  PageChannel(std::string window_label, std::string webview_label, detail::BackendHost& host,
              const CallbackGuard& guard);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  using Answer = std::function<void(const std::expected<Json, std::string>&)>;

  // Give this to the view at construction, then attach() the view.
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }
  void attach(WebKitWebView* view);
  // The channel that `view` was attached to, or null.
  static PageChannel* of(WebKitWebView* view);

  // The serialised origin of the document committed last ("" before the first).
  const std::string& origin() const { return committed_ ? origin_.origin : kNoOrigin; }
  // A page message as the page script posted it; `answer` is called exactly
  // once, now or later.
  void receive(std::string_view body, Answer answer);
  void post(const std::string& message);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void add_script(const std::string& source);

  std::string window_label_;
  std::string webview_label_;
  detail::BackendHost& host_;
  const CallbackGuard& guard_;
  std::string token_;
  bool committed_ = false;
  PageOrigin origin_;
  static inline const std::string kNoOrigin;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace framework::gtk
