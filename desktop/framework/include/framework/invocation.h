// One page call of a command, as the framework hands it to a handler.
//
// An Invocation is move-only and owns its Responder: whoever holds it answers
// the page exactly once, from any thread (the answer is delivered on the main
// thread). Dropping an unanswered Responder rejects the page's call, so a page
// never waits forever on a lost call; only leave_unanswered() says otherwise.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"
#include "framework/app_handle.h"
#include "framework/json.h"

namespace framework {

using CommandResult = std::expected<Json, std::string>;

class Responder {
 public:
  using Sink = std::function<void(CommandResult)>;
  // Takes the sink of a call left unanswered and keeps it, never calling it,
  // for as long as the page may still wait (a sink that goes may answer).
  using Keeper = std::function<void(Sink)>;

  Responder() = default;  // answers nowhere
  Responder(std::string command, Sink sink, Keeper keeper = {});
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();  // rejects an unanswered call

  // The first answer wins; later ones are ignored. Thread-safe.
  void resolve(Json value);
  void reject(std::string text);
  void respond(CommandResult result);
  // Leaves the page's call pending for good, now and when the Responder goes:
  // for a call whose success ends the application, where an answer would
  // reach the page only if it outran the exit. The sink goes to the keeper
  // (without one it is dropped).
  void leave_unanswered();
  bool answered() const;

 private:
  void reject_unanswered();

  struct State;
  std::shared_ptr<State> state_;
};

class Invocation {
 public:
  Invocation(std::string command, Json args, Caller caller, AppHandle app, Responder responder);
  Invocation(Invocation&&) noexcept = default;
  Invocation& operator=(Invocation&&) noexcept = default;

  const std::string& command() const { return command_; }
  const Json& args() const { return args_; }
  const Caller& caller() const { return caller_; }
  const AppHandle& app() const { return app_; }
  Responder& responder() { return responder_; }

  // Reads one key of the argument object as T, or fails with the invalid
  // argument text naming the key and the command:
  //   "invalid args `replyTo` for command `mesh_send`: missing required key"
  // T is one of: std::string, bool, double, std::int64_t, Json (any value,
  // null included; missing fails), std::vector<std::string>,
  // std::optional<std::string> (missing or null give nullopt).
  template <class T>
  std::expected<T, std::string> arg(std::string_view key) const;

 private:
  std::string command_;
  Json args_;
  Caller caller_;
  AppHandle app_;
  Responder responder_;
};

// The invalid-argument text for `key` of `command` with a reason.
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason);

// The text for a command that no handler took: "Command {name} not found".
std::string command_not_found_text(std::string_view command);

}  // namespace framework
