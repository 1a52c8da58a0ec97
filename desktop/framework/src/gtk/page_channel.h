// PageChannel: the IPC between the pages of one webview and the core.
//
// Each webview has its own user content manager holding, at document start in
// the top frame only: the framework's page script ipc_init.js, with the
// application's names and this view's start data (its labels, a random token,
// the two addresses below and the names of the headers below) filled in
// (page_script.h), which defines the IPC object window[names.ipc_object]
// (desktop/framework/IPC.md); then the plugins' page scripts.
//
// No JavaScript value ever crosses into this process: reading one would start
// a JavaScript engine here, which costs the application process several MiB
// and a set of collector threads for as long as it runs. Both directions are
// POSTs of the page script to the local origin, which WebEngine hands to the
// channel of the view that made them (of()).
//
// Who may speak: every request names the view's token in kTokenHeader. One
// that does not (e.g. from an embedded frame, a worker or a page of another
// origin, which can reach the addresses but not the top page's script) is
// refused before anything of it but its headers is read: its body is never
// touched (see request_body.h). Refusals are said in the log once, then
// counted (refusal_log.h). Who calls is fixed here, never taken from the
// message: the window and webview labels of this view and the origin of the
// document that the request comes from.
//
// Documents: the page script of each document names itself in
// kDocumentHeader (a random id). The first id seen after a document commits
// is that document's, with its origin; the one before it is gone, and a late
// request of it is refused ("the page has gone"), so that a request of a
// page being replaced never runs as one of the page replacing it.
//
// Every request says in kNextHeader the number of the next message the page
// expects from the stream below (page_stream.h); every answer to a request
// of the page script, but a refusal, is a batch of that stream.
//
// page → native: a batch of commands (a JSON array of messages), numbered
// from kCallHeader, kCountHeader of them, POSTed to kPageMessagePath in
// kPartsHeader parts (one request each, the part's number in kPartHeader; a
// short batch is one part), read as the parts come (page_batch_reader.h). The
// page sends one batch at a time, the next part once the previous one has
// been answered, and a request again when it cannot tell whether it arrived;
// calls run in the order numbered, each once. A part's request is answered
// once its reading has begun, the last part's once the batch's calls have
// run: so the answers given at once, and what was emitted before them, come
// back with it, in one round trip for a short batch.
//
// native → page: events and the answers to the document's calls, in one
// stream, so that an answer always comes before what the application emits
// after giving it. The page script keeps one request to kPageEventsPath
// waiting; it is answered as soon as a message comes that no batch has held,
// or at once when it is made again after failing (kRetryHeader). A new
// document drops the messages meant for the old one. Events for a page that
// does not ask are dropped, oldest first, past kMaxPageEventBytes, and a
// warning says so once per stall.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend.h"
#include "framework/glib_handles.h"
#include "gtk/callback_guard.h"
#include "page_batch_reader.h"
#include "page_origin.h"
#include "page_stream.h"
#include "refusal_log.h"

namespace framework::gtk {

// The paths, at the local origin, that the page script POSTs its commands and
// its requests for events to, and the headers of those requests.
inline constexpr const char* kPageMessagePath = "/__ipc";
inline constexpr const char* kPageEventsPath = "/__ipc/events";
inline constexpr const char* kTokenHeader = "X-IPC-Token";
inline constexpr const char* kDocumentHeader = "X-IPC-Document";
inline constexpr const char* kCallHeader = "X-IPC-Call";
inline constexpr const char* kCountHeader = "X-IPC-Count";
inline constexpr const char* kPartHeader = "X-IPC-Part";
inline constexpr const char* kPartsHeader = "X-IPC-Parts";
inline constexpr const char* kNextHeader = "X-IPC-Next";
inline constexpr const char* kRetryHeader = "X-IPC-Retry";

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
  // The channel that `view` was attached to, or null.
  static PageChannel* of(WebKitWebView* view);

  // The serialised origin of the document committed last ("" before the first).
  const std::string& origin() const { return committed_ ? origin_.origin : kNoOrigin; }
  // A POST of this view to kPageMessagePath (`events` false) or
  // kPageEventsPath; answered now or later.
  void take_request(WebKitURISchemeRequest* request, bool events);
  // An event's message for the page.
  void post(std::string message);
  // This view asked for content outside the application's origin, which is
  // refused: the log says so once, then counts.
  void note_foreign_content_request(std::string_view uri);

 private:
  // A batch of calls on its way in.
  struct Incoming {
    std::uint64_t first;  // the number of its first call
    std::uint64_t count;  // how many calls it holds
    std::uint64_t parts;  // how many parts it comes in
    std::uint64_t next_part = 0;
    std::uint64_t parts_begun = 0;  // parts whose reading has begun
    std::unique_ptr<detail::BatchReader> reader;
    // Requests not answered yet, by part (a part sent again included): one
    // whose reading has begun is answered then, the last part's once the
    // calls have run.
    std::vector<std::pair<std::uint64_t, GObjectPtr<WebKitURISchemeRequest>>> waiting;
  };
  // One document's side of the channel.
  struct Document {
    std::string id;
    Caller caller;
    std::uint64_t next_call = 0;  // the number of the next call to run
    std::optional<Incoming> incoming;
  };
  // A RefusalLog whose counts a timer says when they are due.
  class Refusals {
   public:
    Refusals(detail::RefusalLog::First first, detail::RefusalLog::More more, const CallbackGuard& guard);
    ~Refusals();
    void refused(std::string_view what);

   private:
    static gboolean on_due(gpointer self);
    void say(const std::optional<std::string>& line);
    detail::RefusalLog log_;
    const CallbackGuard& guard_;
    guint timer_ = 0;
  };

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void on_committed(WebKitWebView* view);
  // Answers the current document's requests with `why`, and forgets it.
  void let_go_of_document(std::string_view why);
  void add_script(const std::string& source);
  // The document that a request of the page script comes from: null (after
  // refusing the request) when it does not show this view's token or comes
  // from a document that has gone.
  Document* document_of(WebKitURISchemeRequest* request);
  void take_calls(WebKitURISchemeRequest* request, Document& document);
  // A part of the incoming batch of `document` (numbered `part`) is read.
  void take_part(WebKitURISchemeRequest* request, Document& document, std::uint64_t part);
  // The incoming batch from call `first` of `document`, if it is still the
  // page's: reading its part `part` has begun, or it has been read.
  void part_begun(const std::string& document, std::uint64_t first, std::uint64_t part);
  void batch_read(const std::string& document, std::uint64_t first, std::vector<detail::ReadPageCall> calls);
  // Runs the incoming batch's calls and answers its requests.
  void run_batch(Document& document, std::vector<detail::ReadPageCall> calls);
  void wait_for_events(WebKitURISchemeRequest* request);
  void answer(const std::string& document, std::uint64_t number, std::expected<Json, std::string> result);
  // Answers the waiting request with every kept message, unless a batch of
  // calls is running (its own requests will carry them).
  void send_to_waiting();
  void send_batch(WebKitURISchemeRequest* request);
  void refuse(WebKitURISchemeRequest* request, std::string_view text) const;
  void finish(WebKitURISchemeRequest* request, int status, std::string_view type,
              std::string_view text) const;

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
  std::optional<Document> document_;  // the current document, once it has spoken
  std::string gone_document_;         // the id of the document before it
  detail::PageStream stream_;
  GObjectPtr<WebKitURISchemeRequest> waiting_;  // the page's request for events, if one waits
  bool running_batch_ = false;                  // a batch of calls is running
  Refusals foreign_requests_;
  Refusals foreign_content_;
  // Lets go when the channel does: reads on the task pool and answers given
  // late find out that it has gone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace framework::gtk
