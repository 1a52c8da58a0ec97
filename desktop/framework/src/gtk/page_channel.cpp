/*
 * Answers the requests by which a window's page sends calls to the host and collects answers and
 * events. take_request admits a request by its token and document id, then either parks it until
 * there are events or passes its body, part by part, to a batch reader. Once the batch is read,
 * run_batch hands the calls to the host, and answer queues the results in stream_, which also
 * takes the events from post. A commit in the view ends the current document and clears the
 * stream. Work that may outlive the channel tests a weak reference to alive_ first.
 */
#include "gtk/page_channel.h"

#include <libsoup/soup.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "framework/content.h"
#include "framework/embedded.h"
#include "framework/json.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "gtk/first_command_mark.h"
#include "gtk/idle_task.h"
#include "gtk/request_body.h"
#include "gtk/scheme_response.h"
#include "page_message.h"
#include "page_script.h"

FRAMEWORK_EMBEDDED(framework_script_ipc_init)

namespace framework::gtk {
namespace {

// The key under which a view holds its channel.
constexpr const char* kChannelKey = "framework-page-channel";
// These four texts are the bodies of the answers that refuse() sends.
constexpr const char* kForeignFrameText = "message refused: it was not sent by the page's own script";
constexpr const char* kMalformedText = "message refused: not a framework message";
constexpr const char* kPageGoneText = "message refused: the page has gone";
constexpr const char* kChannelGoneText = "the window that the page was in has gone";
// The most a document id may hold; the page script's are 32 hex digits.
constexpr std::size_t kMaxDocumentId = 64;

// 16 random bytes make 32 hex digits; the array has one more place for the terminating zero, which
// lets the return build a string from a bare pointer.
std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, bytes.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return hex.data();
}

// The value of a request header, or nullopt when the request has none.
std::optional<std::string_view> header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value) return std::nullopt;
  return value;
}

// Accepts a whole decimal number only: "12" gives 12, while "", "-1", "12x" and a value beyond 64
// bits give nullopt. A missing header gives nullopt as well, so a caller that must tell missing
// from malformed has to look at the text too.
std::optional<std::uint64_t> number_in(std::optional<std::string_view> text) {
  std::uint64_t number = 0;
  if (!text || text->empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return number;
}

// The id is copied into the document and into its batch callbacks, so its length is bounded here.
// Upper-case digits are refused.
bool is_document_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxDocumentId &&
         std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An answer as the page receives it among the events.
std::string answer_message(std::uint64_t number, std::expected<Json, std::string> result) {
  // A result of 5 for call 7 becomes {"call":7,"value":5}; a failure has "error" in place of
  // "value".
  Json message{{"call", number}};
  if (result)
    message["value"] = std::move(*result);
  else
    message["error"] = std::move(result.error());
  // Invalid UTF-8 in a result is replaced, because dump would otherwise throw and the call would
  // get no answer.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whether a request shows `token`, compared in constant time.
bool shows_token(WebKitURISchemeRequest* request, const std::string& token) {
  std::optional<std::string_view> shown = header(request, kTokenHeader);
  // The lengths are compared first, since sodium_memcmp reads the same number of bytes from both
  // sides.
  return shown && shown->size() == token.size() &&
         sodium_memcmp(shown->data(), token.data(), token.size()) == 0;
}

}  // namespace

PageChannel::Refusals::Refusals(detail::RefusalLog::First first, detail::RefusalLog::More more,
                                const CallbackGuard& guard)
    : log_(std::move(first), std::move(more)), guard_(guard) {}

PageChannel::Refusals::~Refusals() {
  // The timer holds a bare pointer to this object, so it must go before the object does. What the
  // log still holds back is then written.
  if (timer_) g_source_remove(timer_);
  say(log_.flush(detail::RefusalLog::Clock::now()));
}

void PageChannel::Refusals::refused(std::string_view what) {
  say(log_.refused(what, detail::RefusalLog::Clock::now()));
  auto due = log_.due();
  // One timer serves a whole burst of refusals: while it runs, no other is started.
  if (!due || timer_) return;
  // Rounded up so that the timer does not fire early: 1.2 ms left waits 2 ms. A due time already
  // past gives a negative count, which is raised to 0 before the cast to an unsigned type.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - detail::RefusalLog::Clock::now());
  timer_ =
      g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)), &Refusals::on_due, this);
}

gboolean PageChannel::Refusals::on_due(gpointer self) {
  auto* refusals = static_cast<Refusals*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared; otherwise refused() would
  // start no new timer and the destructor would remove a source that no longer exists.
  refusals->timer_ = 0;
  refusals->guard_.run([&] { refusals->say(refusals->log_.flush(detail::RefusalLog::Clock::now())); });
  return G_SOURCE_REMOVE;
}

void PageChannel::Refusals::say(const std::optional<std::string>& line) {
  if (line) logging::write(kWebviewLogTarget, logging::Level::Warn, *line);
}

PageChannel::PageChannel(std::string window_label, std::string webview_label, const PageNames& names,
                         detail::BackendHost& host, const CallbackGuard& guard)
    : window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      names_(names),
      local_origin_(local_origin(names)),
      host_(host),
      guard_(guard),
      token_(random_token()),
      content_manager_(adopt(webkit_user_content_manager_new())),
      foreign_requests_(
          [label = window_label_](std::string_view) {
            // The detail argument is unused here, as document_of passes an empty one. The label is
            // a copy of the member, because the constructor's parameter has been moved from.
            return fmt::format(
                "refused a page message to window `{}` that did not come from its page's own script", label);
          },
          [label = window_label_](std::uint64_t count) {
            return fmt::format(
                "refused {} more page messages to window `{}` that did not come from its page's "
                "own script",
                count, label);
          },
          guard),
      foreign_content_(
          [label = window_label_](std::string_view uri) {
            return fmt::format(
                "refused a content request of window `{}` outside the application's origin: {}", label, uri);
          },
          [label = window_label_](std::uint64_t count) {
            return fmt::format(
                "refused {} more content requests of window `{}` outside the application's origin", count,
                label);
          },
          guard) {
  auto ipc_init = framework_script_ipc_init();
  std::string ipc_script = detail::with_page_names(std::string(ipc_init.begin(), ipc_init.end()), names_);
  // Everything the page's script needs to make requests that the checks below accept. The header
  // names and limits are the same constants that those checks use, so the two sides stay in step:
  // a batch of more than kMaxBatchCalls calls would be refused as malformed.
  Json view{{"token", token_},
            {"commands", local_origin_ + kPageMessagePath},
            {"events", local_origin_ + kPageEventsPath},
            {"headers",
             {{"token", kTokenHeader},
              {"document", kDocumentHeader},
              {"call", kCallHeader},
              {"count", kCountHeader},
              {"next", kNextHeader},
              {"part", kPartHeader},
              {"parts", kPartsHeader},
              {"retry", kRetryHeader}}},
            {"maxBatchCalls", detail::kMaxBatchCalls},
            {"partChars", detail::kMaxPartChars},
            {"metadata", {{"windowLabel", window_label_}, {"webviewLabel", webview_label_}}}};
  add_script(detail::fill_placeholder(std::move(ipc_script), "VIEW", view));
  for (const std::string& script : host_.page_scripts()) add_script(script);
}

PageChannel::~PageChannel() {
  // Parked requests are answered while the channel can still do so. The view may live on, so its
  // pointer to the channel and its signal handler are removed after that; otherwise of() and
  // on_load_changed would reach a deleted object.
  let_go_of_document(kChannelGoneText);
  if (view_) {
    g_object_set_data(G_OBJECT(view_.get()), kChannelKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }
}

void PageChannel::add_script(const std::string& source) {
  // Top frame only, so a frame inside the page does not receive the script or the token in it.
  // Document start puts it ahead of the page's own scripts, and without an allow or block list it
  // runs at whatever address the top frame shows. The content manager takes its own reference, so
  // the local one can be dropped.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(content_manager_.get(), script.get());
}

void PageChannel::attach(WebKitWebView* view) {
  view_ = ref(view);
  // The view gets a bare pointer and does not own the channel.
  g_object_set_data(G_OBJECT(view), kChannelKey, this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&PageChannel::on_load_changed), this);
}

// Answers null for a view that was not attached or whose channel has gone.
PageChannel* PageChannel::of(WebKitWebView* view) {
  return static_cast<PageChannel*>(g_object_get_data(G_OBJECT(view), kChannelKey));
}

void PageChannel::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  // Until the commit the old document is still shown, and its requests must go on being served.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  channel->guard_.run([&] { channel->on_committed(view); });
}

void PageChannel::on_committed(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // Set before the new page's first request arrives, since document_of copies the origin into the
  // document's Caller.
  origin_ = detail::page_origin(uri ? uri : "", local_origin_);
  committed_ = true;
  let_go_of_document(kPageGoneText);
  // Whatever was queued for the old page must not reach the new one.
  stream_.clear();
}

void PageChannel::let_go_of_document(std::string_view why) {
  // The engine has let go of the old document's requests; they are answered
  // all the same, so that none is left unfinished.
  if (waiting_) refuse(std::exchange(waiting_, nullptr).get(), why);
  if (!document_) return;
  if (document_->incoming)
    for (auto& [part, request] : document_->incoming->waiting) refuse(request.get(), why);
  // Remembered so that a late request of this document is refused, not taken for the first request
  // of the next one.
  gone_document_ = std::move(document_->id);
  document_.reset();
}

// Finds the document that a request belongs to, or refuses the request itself and answers null, so
// the caller just returns. After document "a1" has gone, "b2" is admitted as the new one; a late
// "a1" is refused, and so is "c3" while "b2" stands.
PageChannel::Document* PageChannel::document_of(WebKitURISchemeRequest* request) {
  if (!shows_token(request, token_)) {
    foreign_requests_.refused({});
    refuse(request, kForeignFrameText);
    return nullptr;
  }
  std::optional<std::string_view> id = header(request, kDocumentHeader);
  if (!id || !is_document_id(*id)) {
    refuse(request, kMalformedText);
    return nullptr;
  }
  if (document_ && document_->id == *id) return &*document_;
  // A document that has gone, or a second new one (only the first new one
  // after a commit can be the document committed).
  if (*id == gone_document_ || document_) {
    refuse(request, kPageGoneText);
    return nullptr;
  }
  // Call numbers start at 0 in each document. The Caller is fixed here, so all the document's
  // calls carry the origin that was committed.
  document_.emplace(Document{
      std::string(*id), Caller{window_label_, webview_label_, origin_.origin, origin_.local}, 0, {}});
  return &*document_;
}

void PageChannel::take_request(WebKitURISchemeRequest* request, bool events) {
  Document* document = document_of(request);
  if (!document) return;
  // The text is kept beside the number: a request without this header is accepted and reaches
  // asked() as nullopt, while a header that is not a number is refused before the stream changes.
  std::optional<std::string_view> next_text = header(request, kNextHeader);
  std::optional<std::uint64_t> next = number_in(next_text);
  if (next_text && !next) {
    refuse(request, kMalformedText);
    return;
  }
  stream_.asked(next);
  if (events)
    wait_for_events(request);
  else
    take_calls(request, *document);
}

// Places a request by its call number. With next_call at 12, a batch of 3 calls must start at 12,
// and next_call is 15 once it is run. A request starting at 9 repeats a batch that ran and only
// gets the stream's answers, so no call runs twice; one starting at 20 is refused.
void PageChannel::take_calls(WebKitURISchemeRequest* request, Document& document) {
  std::optional<std::uint64_t> first = number_in(header(request, kCallHeader));
  std::optional<std::uint64_t> count = number_in(header(request, kCountHeader));
  std::optional<std::uint64_t> part = number_in(header(request, kPartHeader));
  std::optional<std::uint64_t> parts = number_in(header(request, kPartsHeader));
  // The page sends one batch at a time: the next one, or one sent again.
  if (!first || !count || *count == 0 || *count > detail::kMaxBatchCalls || !part || !parts ||
      *part >= *parts || *first > document.next_call) {
    refuse(request, kMalformedText);
    return;
  }
  if (*first < document.next_call) {  // ran already: its answers are kept until the page has them
    send_batch(request);
    return;
  }
  if (!document.incoming) {
    // Only part 0 can open a batch, since the reader takes the parts in order.
    if (*part != 0) {
      refuse(request, kMalformedText);
      return;
    }
    auto post = [alive = std::weak_ptr(alive_), this](std::function<void()> task) {
      // The task runs later from the main loop, when the channel may have gone, so the weak
      // reference is tested before `this` is used.
      add_idle_task([alive, this, task = std::move(task)] {
        if (!alive.expired()) guard_.run(task);
      });
    };
    // The batch is known by its document and its first call, for the reader's
    // word that comes after the page or the batch has gone.
    auto begun = [this, id = document.id, first = *first](std::size_t part) { part_begun(id, first, part); };
    auto read = [this, id = document.id, first = *first](std::vector<detail::ReadPageCall> calls) {
      batch_read(id, first, std::move(calls));
    };
    document.incoming.emplace(Incoming{
        *first,
        *count,
        *parts,
        0,
        0,
        std::make_unique<detail::BatchReader>(*count, std::move(post), std::move(begun), std::move(read)),
        {}});
    mark_first_page_command();
  } else if (document.incoming->first != *first || document.incoming->count != *count ||
             document.incoming->parts != *parts) {
    // Each part must repeat the batch's first call, count and number of parts. A mismatch is
    // refused and the batch under way stays as it was.
    refuse(request, kMalformedText);
    return;
  }
  take_part(request, document, *part);
}

// next_part is the part expected now: a later one is refused, and an earlier one is a repeat whose
// body is not read again. Of 3 parts, the requests of parts 0 and 1 are answered when the reader
// begins them, so the page can go on; part 2 is answered once the calls have been handed to the
// host.
void PageChannel::take_part(WebKitURISchemeRequest* request, Document& document, std::uint64_t part) {
  Incoming& incoming = *document.incoming;
  if (part > incoming.next_part) {
    refuse(request, kMalformedText);
    return;
  }
  const bool last = part + 1 == incoming.parts;
  if (part < incoming.next_part) {  // a part sent again
    // part_begun has already answered for a part that was begun, so its repeat is answered here.
    // The last part, or one not begun, is parked beside the earlier request.
    if (part < incoming.parts_begun && !last)
      send_batch(request);
    else
      incoming.waiting.emplace_back(part, ref(request));
    return;
  }
  // Parked before the body is read, because run_batch answers what it finds here, also when the
  // reading fails.
  incoming.waiting.emplace_back(part, ref(request));
  auto body = read_request_body(request, detail::kMaxPartBytes);
  if (!body) {
    // An unreadable part fails the whole batch: each call is passed on with the same error, so
    // every number is still accounted for and next_call moves on. run_batch ends the batch and may
    // end the channel, so nothing is touched after it.
    run_batch(document, std::vector<detail::ReadPageCall>(incoming.count, std::unexpected(body.error())));
    return;
  }
  ++incoming.next_part;
  // The reader may read the batch at once, run it and let go of it.
  incoming.reader->take(std::move(*body), last);
}

void PageChannel::part_begun(const std::string& document, std::uint64_t first, std::uint64_t part) {
  if (!document_ || document_->id != document || !document_->incoming || document_->incoming->first != first)
    return;
  Incoming& incoming = *document_->incoming;
  // The part is counted from 0 and parts_begun is a total: word of part 2 makes it 3. The maximum
  // keeps the total from falling.
  incoming.parts_begun = std::max(incoming.parts_begun, part + 1);
  // Their requests are answered, so that the page sends the next part.
  std::erase_if(incoming.waiting, [&](auto& waiting) {
    // The last part stays parked even when begun: run_batch answers it, so that its reply can
    // carry the results of the calls.
    if (waiting.first >= incoming.parts_begun || waiting.first + 1 == incoming.parts) return false;
    send_batch(waiting.second.get());
    return true;
  });
}

void PageChannel::batch_read(const std::string& document, std::uint64_t first,
                             std::vector<detail::ReadPageCall> calls) {
  // The batch may have been run already, with errors for an unreadable part, or its page may have
  // gone; a late result must not run anything then.
  if (!document_ || document_->id != document || !document_->incoming || document_->incoming->first != first)
    return;
  run_batch(*document_, std::move(calls));
}

void PageChannel::run_batch(Document& document, std::vector<detail::ReadPageCall> calls) {
  // The batch is taken out and next_call advanced before any call runs, so a repeat that arrives
  // meanwhile counts as one that ran. The id and caller are copied because a call may end the
  // document that `document` refers to.
  Incoming incoming = std::move(*document.incoming);
  document.incoming.reset();
  const std::uint64_t first = incoming.first;
  document.next_call = first + calls.size();
  const std::string id = document.id;
  const Caller caller = document.caller;
  // A local copy, since the member goes with the channel and the loop has to test it after each
  // call.
  const std::weak_ptr<const bool> alive = alive_;
  // While this is set, send_to_waiting holds back, so answers given during the loop gather in the
  // stream and leave together in the reply to the batch's own request.
  running_batch_ = true;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::uint64_t number = first + i;
    // The host may answer during this call or much later. The callback therefore carries the
    // document's id and the call's number: for a batch starting at 12, the third call is 14.
    host_.on_page_call(caller, std::move(calls[i]),
                       [alive, this, id, number](std::expected<Json, std::string> result) {
                         if (!alive.expired()) answer(id, number, std::move(result));
                       });
    // A call may close the window, and this channel with it.
    if (alive.expired()) return;
  }
  running_batch_ = false;
  // Repeats parked for this batch are answered too. A result that comes after this point goes out
  // through the waiting events request.
  for (auto& [part, request] : incoming.waiting) send_batch(request.get());
}

void PageChannel::answer(const std::string& document, std::uint64_t number,
                         std::expected<Json, std::string> result) {
  // Numbers start again in each document, so a late answer to the old page's call 3 would
  // otherwise be taken for the new page's call 3.
  if (!document_ || document_->id != document) return;
  stream_.add_answer(answer_message(number, std::move(result)));
  send_to_waiting();
}

void PageChannel::wait_for_events(WebKitURISchemeRequest* request) {
  // A page waits with one request at a time; an older one (which its page
  // has given up) is answered with nothing.
  if (waiting_)
    finish(std::exchange(waiting_, nullptr).get(), 200, "application/json",
           detail::PageStream::empty_batch());
  // The reference keeps the request alive after WebKit's callback returns; it may wait for as long
  // as there is nothing to send.
  waiting_ = ref(request);
  // Made again after failing: what the failed one may have carried is sent again.
  if (header(request, kRetryHeader) && !stream_.empty())
    send_batch(std::exchange(waiting_, nullptr).get());
  else if (stream_.has_unsent())
    send_to_waiting();
}

void PageChannel::post(std::string message) {
  if (stream_.add_event(std::move(message)))
    logging::write(
        kWebviewLogTarget, logging::Level::Warn,
        fmt::format("dropped events for window `{}`: its page has not asked for them", window_label_));
  // With no request waiting, or during a batch, the message stays in the stream for a later reply.
  send_to_waiting();
}

void PageChannel::note_foreign_content_request(std::string_view uri) { foreign_content_.refused(uri); }

void PageChannel::send_to_waiting() {
  // waiting_ is emptied as the request is taken, so the same request is not finished twice.
  if (waiting_ && !running_batch_) send_batch(std::exchange(waiting_, nullptr).get());
}

// Calls and event requests get the same form of reply, so a queued answer or event can leave with
// whichever request is answered first.
void PageChannel::send_batch(WebKitURISchemeRequest* request) {
  finish(request, 200, "application/json", stream_.batch());
}

void PageChannel::refuse(WebKitURISchemeRequest* request, std::string_view text) const {
  // A refusal is a complete response with a text body, not a load error, so the page can read the
  // reason.
  finish(request, 500, "text/plain; charset=utf-8", text);
}

void PageChannel::finish(WebKitURISchemeRequest* request, int status, std::string_view type,
                         std::string_view text) const {
  ContentResponse response;
  response.status = status;
  response.content_type = type;
  response.body.assign(text.begin(), text.end());
  // Requests to the same address get different answers each time, so a cached one would be wrong.
  response.headers.emplace_back("Cache-Control", "no-store");
  // The page's own origin may read the answer, whatever that origin is, so
  // that a page of another origin learns why it was refused.
  if (!origin().empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin());
  finish_with(request, std::move(response));
}

}  // namespace framework::gtk
