#include "gtk/page_channel.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "framework/embedded.h"
#include "framework/json.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "gtk/first_command_mark.h"
#include "page_script.h"

FRAMEWORK_EMBEDDED(framework_script_ipc_init)

namespace framework::gtk {
namespace {

// The key under which a view holds its channel.
constexpr const char* kChannelKey = "framework-page-channel";
constexpr const char* kDroppedReplyText = "the command ended without an answer";
constexpr const char* kForeignFrameText = "message refused: it was not sent by the page's own script";
constexpr const char* kMalformedText = "message refused: not a framework message";
constexpr const char* kChannelGoneText = "the window that the page was in has gone";

std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, bytes.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return hex.data();
}

// One page call waiting for the core's answer. Answered exactly once: by the
// core, or with an error when the core lets go of it unanswered.
class PendingReply {
 public:
  explicit PendingReply(PageChannel::Answer answer) : answer_(std::move(answer)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (answer_) answer(std::unexpected(std::string(kDroppedReplyText)));
  }

  void answer(const std::expected<Json, std::string>& result) {
    auto answer = std::exchange(answer_, nullptr);
    if (!answer) return;
    if (result)
      answer(result->dump(-1, ' ', false, Json::error_handler_t::replace));
    else
      answer(std::unexpected(result.error()));
  }

 private:
  PageChannel::Answer answer_;
};

}  // namespace

PageChannel::PageChannel(std::string window_label, std::string webview_label, const PageNames& names,
                         detail::BackendHost& host, const CallbackGuard& guard)
    : window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      names_(names),
      local_origin_(local_origin(names)),
      host_(host),
      guard_(guard),
      token_(random_token()),
      content_manager_(adopt(webkit_user_content_manager_new())) {
  auto ipc_init = framework_script_ipc_init();
  std::string ipc_script = detail::with_page_names(std::string(ipc_init.begin(), ipc_init.end()), names_);
  Json view{{"token", token_},
            {"commands", local_origin_ + kPageMessagePath},
            {"events", local_origin_ + kPageEventsPath},
            {"metadata", {{"windowLabel", window_label_}, {"webviewLabel", webview_label_}}}};
  add_script(detail::fill_placeholder(std::move(ipc_script), "VIEW", view));
  for (const std::string& script : host_.page_scripts()) add_script(script);
}

PageChannel::~PageChannel() {
  if (auto waiting = std::exchange(waiting_, nullptr))
    waiting(std::unexpected(std::string(kChannelGoneText)));
  if (view_) {
    g_object_set_data(G_OBJECT(view_.get()), kChannelKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }
}

void PageChannel::add_script(const std::string& source) {
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(content_manager_.get(), script.get());
}

void PageChannel::attach(WebKitWebView* view) {
  view_ = ref(view);
  g_object_set_data(G_OBJECT(view), kChannelKey, this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&PageChannel::on_load_changed), this);
}

PageChannel* PageChannel::of(WebKitWebView* view) {
  return static_cast<PageChannel*>(g_object_get_data(G_OBJECT(view), kChannelKey));
}

void PageChannel::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  channel->guard_.run([&] { channel->on_committed(view); });
}

void PageChannel::on_committed(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  origin_ = detail::page_origin(uri ? uri : "", local_origin_);
  committed_ = true;
  forget_before(first_queued_ + queued_.size());
}

std::optional<std::string_view> PageChannel::message_of(std::string_view body, const Answer& answer) const {
  std::size_t end_of_token = body.find('\n');
  if (end_of_token == std::string_view::npos) {
    answer(std::unexpected(std::string(kMalformedText)));
    return std::nullopt;
  }
  if (body.substr(0, end_of_token) != token_) {
    logging::write(kWebviewLogTarget, logging::Level::Warn,
                   fmt::format("refused a page message to window `{}` that did not come from its "
                               "page's own script",
                               window_label_));
    answer(std::unexpected(std::string(kForeignFrameText)));
    return std::nullopt;
  }
  return body.substr(end_of_token + 1);
}

void PageChannel::receive(std::string_view body, Answer answer) {
  std::optional<std::string_view> message = message_of(body, answer);
  if (!message) return;
  mark_first_page_command();
  auto pending = std::make_shared<PendingReply>(std::move(answer));
  Caller caller{window_label_, webview_label_, origin_.origin, origin_.local};
  host_.on_page_message(caller, *message,
                        [pending](std::expected<Json, std::string> result) { pending->answer(result); });
}

void PageChannel::wait_for_events(std::string_view body, Answer answer) {
  std::optional<std::string_view> expected = message_of(body, answer);
  if (!expected) return;
  if (!expected->empty()) {
    std::uint64_t next = 0;
    auto [end, error] = std::from_chars(expected->data(), expected->data() + expected->size(), next);
    if (error != std::errc() || end != expected->data() + expected->size()) {
      answer(std::unexpected(std::string(kMalformedText)));
      return;
    }
    forget_before(next);
  }
  // A page waits with one request at a time; an older one is answered with
  // nothing, and its page renews it.
  if (auto older = std::exchange(waiting_, nullptr))
    older(fmt::format(R"({{"first":{},"messages":[]}})", first_queued_ + queued_.size()));
  waiting_ = std::move(answer);
  if (!queued_.empty()) post_queued();
}

void PageChannel::post(const std::string& message) {
  while (!queued_.empty() && queued_bytes_ + message.size() > kMaxQueuedEventBytes) {
    if (!std::exchange(dropping_, true))
      logging::write(
          kWebviewLogTarget, logging::Level::Warn,
          fmt::format("dropped events for window `{}`: its page has not asked for them", window_label_));
    forget_before(first_queued_ + 1);
  }
  queued_bytes_ += message.size();
  queued_.push_back(message);
  if (waiting_) post_queued();
}

void PageChannel::post_queued() {
  std::string batch = fmt::format(R"({{"first":{},"messages":[)", first_queued_);
  batch.reserve(batch.size() + queued_bytes_ + queued_.size() + 2);
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    if (i > 0) batch += ',';
    batch += queued_[i];
  }
  batch += "]}";
  std::exchange(waiting_, nullptr)(batch);
}

void PageChannel::forget_before(std::uint64_t next) {
  while (!queued_.empty() && first_queued_ < next) {
    queued_bytes_ -= queued_.front().size();
    queued_.pop_front();
    ++first_queued_;
  }
  if (queued_.empty()) dropping_ = false;
}

}  // namespace framework::gtk
