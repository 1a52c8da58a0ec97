/*
 * Sets up the web context and settings that the views share, and routes each request to the
 * content scheme. A request is first checked for its host and port, then goes either to the view's
 * PageChannel, which may answer later, or to the backend host, whose response is sent back at
 * once. WebKit calls in through static callbacks that carry the engine as their user data, so the
 * engine has to stay at one address while the context can still call it. Their work runs inside
 * the callback guard.
 */
#include "gtk/web_engine.h"

#include <memory>
#include <utility>

#include "framework/context.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "gtk/page_channel.h"
#include "gtk/scheme_response.h"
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

// Both folders end in the application's identifier, so applications with different identifiers
// keep their storage and cache apart. Changing the identifier leaves the stored data of the old
// one behind.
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
  // The scheme is registered here, before context() can give the context to a view, so no page can
  // load before its requests have a handler.
  const char* scheme = names_.content_scheme.c_str();
  webkit_web_context_register_uri_scheme(context_.get(), scheme, &WebEngine::on_content_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  // CORS-enabled lets pages of other origins make cross-origin requests to the scheme, subject to
  // the response's CORS headers; without it WebKit refuses them because of the scheme alone.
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
  // A request that is never finished would leave the page waiting, so one whose handling the guard
  // reports as failed is ended here.
  if (!answered) finish_not_found(request);
}

void WebEngine::answer_content_request(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A request can come without a view, and a view can lack a channel; both leave this null, which
  // the branches below check.
  PageChannel* channel = view ? PageChannel::of(view) : nullptr;
  // The encoded flag keeps percent escapes in the path: <scheme>://localhost/a%20b?x=1 is passed
  // on as "/a%20b", with the query left out.
  GUriPtr parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  // A failed parse leaves `host` null and stops the test before the port is read. GLib gives -1
  // for an address without a port, so any explicit port is refused, even on localhost.
  if (!host || std::string_view(host) != "localhost" || g_uri_get_port(parsed.get()) >= 0) {
    // Any frame can ask for these without end: the log says so once, then counts.
    if (channel) channel->note_foreign_content_request(uri);
    finish_not_found(request);
    return;
  }
  const char* raw_path = g_uri_get_path(parsed.get());
  // GLib gives an empty path, not null, for an address that ends at the host; it is asked for as
  // "/".
  std::string path = *raw_path ? raw_path : "/";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only POST is taken for the channel: a GET of either path goes on to the backend host like any
  // other content.
  if ((path == kPageMessagePath || path == kPageEventsPath) && method && std::string_view(method) == "POST") {
    // Requests of the page script; a view without a channel has no page script.
    if (channel)
      channel->take_request(request, path == kPageEventsPath);
    else
      finish_not_found(request);
    return;
  }
  // The window's origin; a view's very first document has none yet and is
  // asked for at the local origin itself.
  std::string origin = view ? hooks_.view_origin(view) : std::string();
  if (origin.empty()) origin = detail::page_origin(uri, local_origin_).origin;
  finish_with(request, host_.on_content_request(path, origin));
}

void WebEngine::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  engine->guard_.run([&] {
    // The session holds its own reference to the info, so the one made here is let go when the
    // block ends.
    auto info = std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)>(
        webkit_application_info_new(), &webkit_application_info_unref);
    webkit_application_info_set_name(info.get(), g_get_prgname());
    webkit_automation_session_set_application_info(session, info.get());
    // Each session gets its own handler, with the engine rather than the session as user data,
    // since the hook that finds the view belongs to the engine.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&WebEngine::on_automation_create_view), engine);
  });
}

WebKitWebView* WebEngine::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  // Stays null if the hook has no view to give or the guard stops the call, so WebKit gets a
  // defined answer either way.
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
