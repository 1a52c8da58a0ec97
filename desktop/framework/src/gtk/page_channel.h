// PageChannel: the IPC between the pages of one webview and the core.
//
// Each webview has its own user content manager holding, at document start in
// the top frame only: the framework's page script ipc_init.js, with the
// application's names and this view's start data (its labels, a random token
// and the two addresses below) filled in (page_script.h), which defines the
// IPC object window[names.ipc_object] (desktop/framework/IPC.md); then the
// plugins' page scripts.
//
// No JavaScript value ever crosses into this process: reading one would start
// a JavaScript engine here, which costs the application process several MiB
// and a set of collector threads for as long as it runs. Both directions are
// requests of the page script to the local origin, which WebEngine hands to
// the channel of the view that made them (of()); each body starts with the
// view's token and a line break. A request without the token (e.g. from an
// embedded frame, which can reach the address but not the top page's script)
// is refused. Who calls is fixed here, never taken from the message: the
// window and webview labels of this view and the origin of the document it
// committed last.
//
// page → native: a POST of the command's message to kPageMessagePath. The
// core's reply settles the page's promise with the JSON value or the error
// text; a reply the core drops unanswered rejects it.
//
// native → page: every message gets the next number. The page script keeps
// one request to kPageEventsPath waiting, naming the number of the next
// message it expects (none in its first request); a message is kept until a
// request names a later number, so one whose answer never reached the page
// (the engine abandons a page's requests when a navigation starts, also one
// that is then refused) is sent again. The waiting request is answered with
// {"first": <number>, "messages": [...]}, every kept message in the order
// sent, as soon as there is one. Kept messages hold at most
// kMaxQueuedEventBytes: past that the oldest are dropped (with a warning), so
// a page that stops asking cannot grow this process without bound. A new
// document drops the messages that were meant for the old one.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend.h"
#include "framework/glib_handles.h"
#include "gtk/callback_guard.h"
#include "page_origin.h"

namespace framework::gtk {

// The paths, at the local origin, that the page script POSTs its commands and
// its requests for events to.
inline constexpr const char* kPageMessagePath = "/__ipc";
inline constexpr const char* kPageEventsPath = "/__ipc/events";
// The most that messages waiting for a page that does not ask may hold.
inline constexpr std::size_t kMaxQueuedEventBytes = 4 * 1024 * 1024;

class PageChannel {
 public:
  // `names` outlive the channel.
  PageChannel(std::string window_label, std::string webview_label, const PageNames& names,
              detail::BackendHost& host, const CallbackGuard& guard);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // An answer to one request of the page script: JSON text, or an error text.
  using Answer = std::function<void(const std::expected<std::string, std::string>&)>;

  // Give this to the view at construction, then attach() the view.
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }
  void attach(WebKitWebView* view);
  // The channel that `view` was attached to, or null.
  static PageChannel* of(WebKitWebView* view);

  // The serialised origin of the document committed last ("" before the first).
  const std::string& origin() const { return committed_ ? origin_.origin : kNoOrigin; }
  // A command as the page script posted it; `answer` is called exactly once,
  // now or later.
  void receive(std::string_view body, Answer answer);
  // The page script's request for events; `answer` is called once there are
  // any, with a refusal at once or when the channel goes, or with none when
  // a newer request replaces it.
  void wait_for_events(std::string_view body, Answer answer);
  void post(const std::string& message);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void on_committed(WebKitWebView* view);
  void add_script(const std::string& source);
  // The message part of a request's body; nullopt (after answering `answer`
  // with the refusal) when the body does not start with this view's token.
  std::optional<std::string_view> message_of(std::string_view body, const Answer& answer) const;
  // Answers the waiting request with every kept message.
  void post_queued();
  // Lets go of the messages numbered below `next`.
  void forget_before(std::uint64_t next);

  std::string window_label_;
  std::string webview_label_;
  const PageNames& names_;
  const std::string local_origin_;
  detail::BackendHost& host_;
  const CallbackGuard& guard_;
  std::string token_;
  bool committed_ = false;
  detail::PageOrigin origin_;
  static inline const std::string kNoOrigin;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebView> view_;
  Answer waiting_;                  // the page's request for events, if one waits
  std::deque<std::string> queued_;  // messages kept for the page, numbered from first_queued_
  std::uint64_t first_queued_ = 0;
  std::size_t queued_bytes_ = 0;  // the sizes of queued_ together
  bool dropping_ = false;         // queued_ overflowed since the page last asked
};

}  // namespace framework::gtk
