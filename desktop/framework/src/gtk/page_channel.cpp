#include "gtk/page_channel.h"

#include <sodium.h>

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "framework/context.h"
#include "framework/embedded.h"
#include "framework/json.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "gtk/first_command_mark.h"
#include "gtk/page_origin.h"

QUORL_EMBEDDED(framework_script_ipc_init)

namespace framework::gtk {
namespace {

// The key under which a view holds its channel.
constexpr const char* kChannelKey = "framework-page-channel";
// The page script's entry point for native → page messages.
constexpr const char* kReceiveFunction = "window.__QUORL_IPC__.__receive";
constexpr const char* kReceiveSourceUri = "quorl-ipc://receive";
constexpr const char* kDroppedReplyText = "the command ended without an answer";
constexpr const char* kForeignFrameText =
    "message refused: it was not sent by the page's own script";
constexpr const char* kMalformedText = "message refused: not a framework message";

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
    if (auto answer = std::exchange(answer_, nullptr)) answer(result);
  }

 private:
  PageChannel::Answer answer_;
};

}  // namespace

PageChannel::PageChannel(std::string window_label, std::string webview_label,
                         detail::BackendHost& host, const CallbackGuard& guard)
    : window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      host_(host),
      guard_(guard),
      token_(random_token()),
      content_manager_(adopt(webkit_user_content_manager_new())) {
  Json start{{"token", token_},
             {"endpoint", std::string(kLocalOrigin) + kPageMessagePath},
             {"metadata", {{"windowLabel", window_label_}, {"webviewLabel", webview_label_}}}};
  add_script(fmt::format("window.__QUORL_IPC_INIT__ = {};",
                         start.dump(-1, ' ', false, Json::error_handler_t::replace)));
  auto ipc_init = framework_script_ipc_init();
  add_script(std::string(ipc_init.begin(), ipc_init.end()));
  for (const std::string& script : host_.page_scripts()) add_script(script);
}

PageChannel::~PageChannel() {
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
  channel->guard_.run([&] {
    const char* uri = webkit_web_view_get_uri(view);
    channel->origin_ = page_origin(uri ? uri : "");
    channel->committed_ = true;
  });
}

void PageChannel::receive(std::string_view body, Answer answer) {
  auto pending = std::make_shared<PendingReply>(std::move(answer));
  std::size_t end_of_token = body.find('\n');
  if (end_of_token == std::string_view::npos) {
    pending->answer(std::unexpected(std::string(kMalformedText)));
    return;
  }
  if (body.substr(0, end_of_token) != token_) {
    logging::write(kWebviewLogTarget, logging::Level::Warn,
                   fmt::format("refused a page message to window `{}` that did not come from its "
                               "page's own script",
                               window_label_));
    pending->answer(std::unexpected(std::string(kForeignFrameText)));
    return;
  }
  mark_first_page_command();
  Caller caller{window_label_, webview_label_, origin_.origin, origin_.local};
  host_.on_page_message(caller, body.substr(end_of_token + 1),
                        [pending](std::expected<Json, std::string> result) { pending->answer(result); });
}

void PageChannel::post(const std::string& message) {
  if (!view_) return;
  std::string text = take_string(g_utf8_make_valid(message.c_str(), static_cast<gssize>(message.size())));
  std::string call = fmt::format("{}({});", kReceiveFunction, Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
  // No result is asked for: reading it would need a JavaScript engine here.
  webkit_web_view_evaluate_javascript(view_.get(), call.c_str(), static_cast<gssize>(call.size()),
                                      nullptr, kReceiveSourceUri, nullptr, nullptr, nullptr);
}

}  // namespace framework::gtk
