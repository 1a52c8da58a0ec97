#include "gtk/web_engine.h"

#include <libsoup/soup.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/context.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "gtk/page_channel.h"
#include "page_origin.h"

namespace framework::gtk {
namespace {

GObjectPtr<WebKitSettings> make_settings() {
  auto settings = adopt(webkit_settings_new());
  // Pages open windows only through the framework's commands.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
#ifdef FRAMEWORK_TEST_BUILD
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
#endif
  return settings;
}

GObjectPtr<WebKitWebContext> make_context(const Context& context) {
  std::string data =
      take_string(g_build_filename(g_get_user_data_dir(), context.config.identifier.c_str(), nullptr));
  std::string cache =
      take_string(g_build_filename(g_get_user_cache_dir(), context.config.identifier.c_str(), nullptr));
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                       "base-cache-directory", cache.c_str(), nullptr));
  auto web_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // The application's own pages come from memory; a browser-sized cache only costs memory.
  webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return web_context;
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& uri) {
  GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish_with(WebKitURISchemeRequest* request, ContentResponse response) {
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
      body));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto answer =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                        soup_status_get_phrase(static_cast<guint>(response.status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    // The type WebKit goes by, and the header a page's fetch() sees.
    soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The whole body of a request; nullopt when it cannot be read.
std::optional<std::string> request_body(WebKitURISchemeRequest* request) {
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    gssize read =
        g_input_stream_read(G_INPUT_STREAM(stream.get()), chunk.data(), chunk.size(), nullptr, nullptr);
    if (read < 0) return std::nullopt;
    if (read == 0) return body;
    body.append(chunk.data(), static_cast<std::size_t>(read));
  }
}

// The answer to a request of the page script: JSON text, or the error text
// with a status that the page script reads as a refusal. The page's own
// origin may read it, whatever that origin is, so that a page of another
// origin learns why it was refused.
ContentResponse page_answer(const std::expected<std::string, std::string>& result,
                            const std::string& origin) {
  ContentResponse response;
  const std::string& text = result ? *result : result.error();
  response.status = result ? 200 : 500;
  response.content_type = result ? "application/json" : "text/plain; charset=utf-8";
  response.body.assign(text.begin(), text.end());
  response.headers.emplace_back("Cache-Control", "no-store");
  if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  return response;
}

}  // namespace

WebEngine::WebEngine(const Context& context, detail::BackendHost& host, const CallbackGuard& guard,
                     Hooks hooks, bool automation)
    : host_(host),
      guard_(guard),
      hooks_(std::move(hooks)),
      automation_(automation),
      names_(context.config.page_names),
      local_origin_(framework::local_origin(names_)),
      settings_(make_settings()),
      context_(make_context(context)) {
  const char* scheme = names_.content_scheme.c_str();
  webkit_web_context_register_uri_scheme(context_.get(), scheme, &WebEngine::on_content_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&WebEngine::on_automation_started),
                     this);
  }
}

void WebEngine::on_content_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  bool answered = engine->guard_.run([&] { engine->answer_content_request(request); });
  if (!answered) finish_not_found(request, webkit_uri_scheme_request_get_uri(request));
}

void WebEngine::answer_content_request(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  GUriPtr parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  if (!host || std::string_view(host) != "localhost" || g_uri_get_port(parsed.get()) >= 0) {
    logging::write(kWebviewLogTarget, logging::Level::Warn,
                   fmt::format("refused a content request outside the application's origin: {}", uri));
    finish_not_found(request, uri);
    return;
  }
  const char* raw_path = g_uri_get_path(parsed.get());
  std::string path = *raw_path ? raw_path : "/";
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if ((path == kPageMessagePath || path == kPageEventsPath) && method && std::string_view(method) == "POST") {
    answer_page_request(request, view, path == kPageEventsPath);
    return;
  }
  // The window's origin; a view's very first document has none yet and is
  // asked for at the local origin itself.
  std::string origin = view ? hooks_.view_origin(view) : std::string();
  if (origin.empty()) origin = detail::page_origin(uri, local_origin_).origin;
  finish_with(request, host_.on_content_request(path, origin));
}

void WebEngine::answer_page_request(WebKitURISchemeRequest* request, WebKitWebView* view, bool events) {
  PageChannel* channel = view ? PageChannel::of(view) : nullptr;
  if (!channel) {
    finish_not_found(request, webkit_uri_scheme_request_get_uri(request));
    return;
  }
  // A body that cannot be read counts as empty, which the channel refuses.
  std::string body = request_body(request).value_or(std::string());
  // The answer may come later; the request stays ours until then.
  std::shared_ptr<WebKitURISchemeRequest> held = ref(request);
  PageChannel::Answer answer =
      [held, origin = hooks_.view_origin(view)](const std::expected<std::string, std::string>& result) {
        finish_with(held.get(), page_answer(result, origin));
      };
  if (events)
    channel->wait_for_events(body, std::move(answer));
  else
    channel->receive(body, std::move(answer));
}

void WebEngine::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  engine->guard_.run([&] {
    auto info = std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)>(
        webkit_application_info_new(), &webkit_application_info_unref);
    webkit_application_info_set_name(info.get(), g_get_prgname());
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(&WebEngine::on_automation_create_view), engine);
  });
}

WebKitWebView* WebEngine::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  WebKitWebView* view = nullptr;
  engine->guard_.run([&] {
    view = engine->hooks_.automation_view();
    if (!view)
      logging::write(kWebviewLogTarget, logging::Level::Warn,
                     "an automation session asked for a view before the first window existed");
  });
  return view;
}

}  // namespace framework::gtk
