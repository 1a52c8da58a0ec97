// "plugin:event|listen", "unlisten", "emit" and "emit_to".
#include <fmt/format.h>

#include "app_core.h"
#include "core_commands.h"
#include "names.h"

namespace framework::detail {
namespace {

// A missing or mistyped argument keeps the error text that arg() made; only a name that is present
// but fails is_valid_name gets the text built from kNameRule.
std::expected<std::string, std::string> event_name(const Invocation& invocation) {
  auto name = invocation.arg<std::string>("event");
  if (name && !is_valid_name(*name))
    return std::unexpected(
        invalid_argument_text(invocation.command(), "event", fmt::format("an event name {}", kNameRule)));
  return name;
}

// An absent payload yields a default-constructed Json and no error, so a page may emit an event
// without data.
Json payload_of(const Invocation& invocation) {
  const Json& args = invocation.args();
  auto found = args.find("payload");
  return found == args.end() ? Json() : *found;
}

CommandResult listen(AppCore& core, const Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event) return std::unexpected(event.error());
  auto target = invocation.arg<std::optional<std::string>>("target");
  if (!target) return std::unexpected(target.error());
  // The labels come from the invocation's caller and not from its arguments, so a page can
  // register listeners only under its own webview and window. The id returned is what the page
  // later passes to unlisten.
  const Caller& caller = invocation.caller();
  return core.events().listen(caller.webview_label, caller.window_label, std::move(*event),
                              std::move(*target));
}

CommandResult unlisten(AppCore& core, const Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event) return std::unexpected(event.error());
  // Read as signed so that a negative id can be told apart: cast straight to unsigned, -1 would
  // become 18446744073709551615. Zero and negative ids skip the registry and are still answered
  // with null.
  auto id = invocation.arg<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  // Unknown ids are fine: the listener may already be gone with its window.
  if (*id > 0)
    core.events().unlisten(invocation.caller().webview_label, *event, static_cast<std::uint64_t>(*id));
  return nullptr;
}

// Serves both emit and emit_to. Without `targeted` the target stays nullopt, which addresses every
// page; with it a missing target is an error, reported before the event name is looked at.
CommandResult emit(AppCore& core, const Invocation& invocation, bool targeted) {
  std::optional<std::string> target;
  if (targeted) {
    auto label = invocation.arg<std::string>("target");
    if (!label) return std::unexpected(label.error());
    target = std::move(*label);
  }
  auto event = event_name(invocation);
  if (!event) return std::unexpected(event.error());
  if (auto sent = core.emit(target, *event, payload_of(invocation)); !sent)
    return std::unexpected(sent.error());
  return nullptr;
}

}  // namespace

bool handle_event_command(AppCore& core, std::string_view name, Invocation& invocation) {
  CommandResult result;
  if (name == "listen")
    result = listen(core, invocation);
  else if (name == "unlisten")
    result = unlisten(core, invocation);
  else if (name == "emit")
    result = emit(core, invocation, false);
  else if (name == "emit_to")
    result = emit(core, invocation, true);
  else
    return false;
  // Reached for the four known names, with either a value or an error, so each gets one answer
  // here. An unknown name has already returned false with the responder untouched, which leaves
  // the answer to the caller.
  invocation.responder().respond(std::move(result));
  return true;
}

}  // namespace framework::detail
