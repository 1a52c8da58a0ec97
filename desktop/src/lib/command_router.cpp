#include "lib/command_router.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "devicelink/device_link.h"
#include "lib/page_log.h"
#include "mesh/commands.h"
#include "updater/update_checks.h"
#include "updater/update_install.h"

namespace quorl {
namespace {

using framework::CommandResult;
using framework::Invocation;
using framework::Json;

// Every command's outcome as the page's answer: a unit answer is null.
CommandResult to_result(Json value) { return value; }
CommandResult to_result(std::expected<Json, std::string> result) { return result; }
CommandResult to_result(std::expected<std::string, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return Json(std::move(*result));
}
CommandResult to_result(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return Json(nullptr);
}

// Decodes the keys one by one, stopping at the first failure, and calls
// `command` with the decoded values.
template <class... Args, class Command>
CommandResult with_args(const Invocation& invocation,
                        const std::array<std::string_view, sizeof...(Args)>& keys, Command&& command) {
  std::tuple<std::optional<Args>...> values;
  std::string error;
  auto decode = [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<class T>(std::optional<T>& slot, std::string_view key) {
      auto value = invocation.arg<T>(key);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      slot = std::move(*value);
      return true;
    };
    return (one(std::get<I>(values), keys[I]) && ...);
  };
  if (!decode(std::index_sequence_for<Args...>{})) return std::unexpected(std::move(error));
  return std::apply([&](auto&... slot) { return to_result(command(std::move(*slot)...)); }, values);
}

enum class Runs { kInline, kTaskPool };
// What the page hears of a success. kNothing: the success ends the
// application (an update's installer has started), so the call stays pending
// rather than racing the exit with an answer.
enum class OnSuccess { kAnswer, kNothing };

struct PageCommand {
  std::string_view name;
  Runs runs;
  CommandResult (*run)(const Invocation&);
  OnSuccess on_success = OnSuccess::kAnswer;
  // In place of `run`, for a command that answers through the responder it is
  // handed, possibly after route_command has returned and from another thread.
  void (*start)(const Invocation&, framework::Responder) = nullptr;
};

constexpr PageCommand kPageCommands[] = {
    {"js_log", Runs::kTaskPool,
     [](const Invocation& call) {
       return with_args<std::string, std::string>(call, {"level", "message"},
                                                  [](std::string level, std::string message) {
                                                    js_log(level, message);
                                                    return Json(nullptr);
                                                  });
     }},
    {"check_for_updates", Runs::kTaskPool,
     [](const Invocation& call) { return to_result(updater::check_for_updates(call.app())); }},
    {"install_update", Runs::kTaskPool,
     [](const Invocation& call) { return to_result(updater::install_update(call.app())); },
     OnSuccess::kNothing},
    {"start_device_link", Runs::kTaskPool,
     [](const Invocation& call) {
       return with_args<std::string, std::optional<std::string>>(
           call, {"server", "web"}, [&](std::string server, std::optional<std::string> web) {
             return devicelink::start_device_link(call.app(), std::move(server), std::move(web));
           });
     }},
    // The alert window stays exactly as the page created it.
    {"convert_notify_to_panel", Runs::kInline,
     [](const Invocation&) { return CommandResult(Json(nullptr)); }},
    {"mesh_start", Runs::kInline,
     [](const Invocation& call) {
       return with_args<std::string>(
           call, {"nick"}, [&](std::string nick) { return mesh::mesh_start(call.app(), std::move(nick)); });
     }},
    {"mesh_stop", Runs::kInline,
     [](const Invocation&) {
       mesh::mesh_stop();
       return CommandResult(Json(nullptr));
     }},
    {"mesh_join", Runs::kInline,
     [](const Invocation& call) {
       return with_args<std::vector<std::string>>(call, {"chans"}, [](std::vector<std::string> chans) {
         mesh::mesh_join(std::move(chans));
         return Json(nullptr);
       });
     }},
    {"mesh_send", Runs::kInline,
     [](const Invocation& call) {
       return with_args<std::string, std::string, std::string, std::string>(
           call, {"chan", "body", "kind", "replyTo"}, &mesh::mesh_send);
     }},
    // Answers once its line is written; the peer never holds up the window.
    {"mesh_send_to", Runs::kInline, nullptr, OnSuccess::kAnswer,
     [](const Invocation& call, framework::Responder responder) {
       // The answer may outlive this call: the responder travels with it.
       auto answer = std::make_shared<framework::Responder>(std::move(responder));
       CommandResult started = with_args<std::string, std::string, Json>(
           call, {"peer", "t", "d"}, [&](std::string peer, std::string t, Json d) {
             mesh::mesh_send_to(std::move(peer), std::move(t), std::move(d),
                                [answer](std::expected<void, std::string> outcome) {
                                  answer->respond(to_result(std::move(outcome)));
                                });
             return Json(nullptr);
           });
       if (!started) answer->respond(std::move(started));
     }},
    {"mesh_peers", Runs::kInline, [](const Invocation&) { return to_result(mesh::mesh_peers()); }},
};

void answer(Invocation& invocation, const PageCommand& command) {
  if (command.start) return command.start(invocation, std::move(invocation.responder()));
  CommandResult result = command.run(invocation);
  if (result && command.on_success == OnSuccess::kNothing) {
    invocation.responder().leave_unanswered();
  } else {
    invocation.responder().respond(std::move(result));
  }
}

}  // namespace

bool route_command(Invocation& invocation) {
  for (const PageCommand& command : kPageCommands) {
    if (invocation.command() != command.name) continue;
    if (command.runs == Runs::kInline) {
      answer(invocation, command);
    } else {
      // The pool's tasks are copyable functions; the move-only invocation
      // travels behind a shared pointer that only the task keeps.
      auto call = std::make_shared<Invocation>(std::move(invocation));
      call->app().spawn([call, &command] { answer(*call, command); });
    }
    return true;
  }
  return false;
}

std::vector<std::string_view> page_command_names() {
  std::vector<std::string_view> names;
  for (const PageCommand& command : kPageCommands) names.push_back(command.name);
  return names;
}

}  // namespace quorl
