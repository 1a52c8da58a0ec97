#include "gtk/page_channel.h"

#include <sodium.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "framework/embedded.h"
#include "framework/json.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "page_origin.h"
#include "page_script.h"

FRAMEWORK_EMBEDDED(framework_script_ipc_init)

namespace framework::gtk {
namespace {

// The page script's entry point for native → page messages; `object` (the IPC
// object's name) and `message` are the arguments that post() passes.
constexpr const char* kReceiveCall = "window[object].__receive(message);";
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

std::optional<std::string> string_member(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  auto member = adopt(jsc_value_object_get_property(object, name));
  if (!member || !jsc_value_is_string(member.get())) return std::nullopt;
  return take_string(jsc_value_to_string(member.get()));
}

// One page call waiting for the core's answer. Answered exactly once: by the
// core, or with an error when the core lets go of it unanswered.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(ref(js)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_) answer(std::unexpected(std::string(kDroppedReplyText)));
  }

  void answer(const std::expected<Json, std::string>& result) {
    if (!reply_) return;
    auto reply = std::exchange(reply_, nullptr);
    if (result) {
      std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
      auto value = adopt(jsc_value_new_from_json(js_.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    } else {
      std::string text = take_string(g_utf8_make_valid(result.error().c_str(),
                                                       static_cast<gssize>(result.error().size())));
      webkit_script_message_reply_return_error_message(reply.get(), text.c_str());
    }
  }

 private:
  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
  };
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
  GObjectPtr<JSCContext> js_;
};

void on_posted(GObject* view, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                          result, &raw));
  GErrorPtr error(raw);
  if (error && logging::enabled(kWebviewLogTarget, logging::Level::Debug))
    logging::write(kWebviewLogTarget, logging::Level::Debug,
                   fmt::format("a message did not reach the page: {}", error_text(error)));
}

}  // namespace

PageChannel::PageChannel(std::string window_label, std::string webview_label, const PageNames& names,
                         detail::BackendHost& host, const CallbackGuard& guard)
    : window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      names_(names),
      local_origin_(local_origin(names)),
      receive_source_uri_(fmt::format("{}-ipc://receive", names.content_scheme)),
      host_(host),
      guard_(guard),
      token_(random_token()),
      content_manager_(adopt(webkit_user_content_manager_new())) {
  auto ipc_init = framework_script_ipc_init();
  std::string ipc_script = detail::with_page_names(std::string(ipc_init.begin(), ipc_init.end()), names_);
  Json view{{"token", token_},
            {"metadata", {{"windowLabel", window_label_}, {"webviewLabel", webview_label_}}}};
  add_script(detail::fill_placeholder(std::move(ipc_script), "VIEW", view));
  for (const std::string& script : host_.page_scripts()) add_script(script);

  const char* handler = names_.message_handler.c_str();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(), handler,
                                                                         nullptr);
  std::string signal = fmt::format("script-message-with-reply-received::{}", handler);
  g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(&PageChannel::on_message), this);
}

PageChannel::~PageChannel() {
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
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
  g_signal_connect(view, "load-changed", G_CALLBACK(&PageChannel::on_load_changed), this);
}

void PageChannel::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  channel->guard_.run([&] {
    const char* uri = webkit_web_view_get_uri(view);
    channel->origin_ = detail::page_origin(uri ? uri : "", channel->local_origin_);
    channel->committed_ = true;
  });
}

gboolean PageChannel::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  auto* channel = static_cast<PageChannel*>(self);
  // A panic while handing the message over drops the PendingReply, which
  // answers the page; the signal has taken the reply either way.
  channel->guard_.run([&] { channel->handle_message(value, reply); });
  return TRUE;
}

void PageChannel::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  std::optional<std::string> token = string_member(value, "token");
  std::optional<std::string> message = string_member(value, "message");
  if (!token || !message) {
    pending->answer(std::unexpected(std::string(kMalformedText)));
    return;
  }
  if (*token != token_) {
    logging::write(kWebviewLogTarget, logging::Level::Warn,
                   fmt::format("refused a page message to window `{}` that did not come from its "
                               "page's own script",
                               window_label_));
    pending->answer(std::unexpected(std::string(kForeignFrameText)));
    return;
  }
  Caller caller{window_label_, webview_label_, origin_.origin, origin_.local};
  host_.on_page_message(caller, *message,
                        [pending](std::expected<Json, std::string> result) { pending->answer(result); });
}

void PageChannel::post(const std::string& message) {
  if (!view_) return;
  std::string text = take_string(g_utf8_make_valid(message.c_str(), static_cast<gssize>(message.size())));
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "object", g_variant_new_string(names_.ipc_object.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(view_.get(), kReceiveCall, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 receive_source_uri_.c_str(), nullptr, &on_posted, nullptr);
}

}  // namespace framework::gtk
