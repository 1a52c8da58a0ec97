// From a page message to the code that answers it: parsing the wire format,
// the access check, and the choice between the framework's areas, a plugin
// and the application's invoke handler.
#include <fmt/format.h>

#include "app_core.h"
#include "core_commands.h"
#include "page_message.h"

namespace framework::detail {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string command_not_allowed_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

}  // namespace

void AppCore::on_page_call(const Caller& caller, ReadPageCall call,
                           std::function<void(std::expected<Json, std::string>)> reply) {
  // An answer given on the main thread reaches the page at once, so that it
  // comes before anything the application emits after giving it; one given
  // on another thread goes through the main loop, in the order given.
  Responder::Sink sink = [weak = weak_from_this(), reply = std::move(reply)](CommandResult result) {
    auto self = weak.lock();
    if (!self) return;
    if (self->on_main_thread())
      reply(std::move(result));
    else
      self->post([reply, result = std::move(result)] { reply(result); });
  };
  // A call left unanswered keeps its reply, unanswered, on the main thread for
  // as long as the application lives: a backend may answer a reply that it
  // sees go, and only on the main thread may it.
  Responder::Keeper keeper = [weak = weak_from_this()](Responder::Sink left) {
    if (auto self = weak.lock())
      self->post([core = self.get(), left = std::move(left)] { core->unanswered_.push_back(left); });
  };
  if (!call) {
    Responder("page message", std::move(sink)).reject(call.error());
    return;
  }
  Responder responder(call->command, std::move(sink), std::move(keeper));
  auto scope = authorize_call(call->command, caller);
  if (!scope) {
    responder.reject(scope.error());
    return;
  }
  Invocation invocation(std::move(call->command), std::move(call->args), caller, handle(),
                        std::move(responder));
  run_guarded([&] { dispatch(invocation, *scope); });
}

std::expected<Json, std::string> AppCore::authorize_call(std::string_view command,
                                                         const Caller& caller) const {
  bool plugin_command = command.starts_with(kPluginPrefix);
  // The application's own commands need no grant from its own pages.
  if (!plugin_command && caller.local) return Json::array();
  if (context_.acl) return context_.acl->authorize(command, caller);
  // Without access-control data only the application's own pages may reach
  // the framework and its plugins.
  if (caller.local) return Json::array();
  return std::unexpected(command_not_allowed_text(command));
}

void AppCore::dispatch(Invocation& invocation, const Json& scope) {
  if (invocation.command().starts_with(kPluginPrefix)) {
    dispatch_plugin_command(invocation, scope);
    return;
  }
  if (handlers_.invoke && handlers_.invoke(invocation)) return;
  invocation.responder().reject(command_not_found_text(invocation.command()));
}

void AppCore::dispatch_plugin_command(Invocation& invocation, const Json& scope) {
  std::string command = invocation.command();
  std::string_view rest = std::string_view(command).substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  bool handled = false;
  if (bar != std::string_view::npos) {
    std::string_view area = rest.substr(0, bar), name = rest.substr(bar + 1);
    if (area == "event")
      handled = handle_event_command(*this, name, invocation);
    else if (area == "window")
      handled = handle_window_command(*this, name, invocation);
    else if (area == "webview")
      handled = handle_webview_command(*this, name, invocation);
    else if (area == "app")
      handled = handle_app_command(*this, name, invocation);
    else if (Plugin* plugin = plugin_named(area))
      handled = plugin->handle(name, invocation, scope);
  }
  if (!handled) invocation.responder().reject(command_not_found_text(command));
}

}  // namespace framework::detail
