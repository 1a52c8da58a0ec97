/*
 * Carries one command call: its arguments, its caller and the means to answer it. A Responder
 * passes at most one result to its sink, and one destroyed or overwritten while still open rejects
 * the command, so the page is not left waiting by accident. leave_unanswered() is the deliberate
 * way out and hands the sink to the keeper. Invocation::arg() looks up a key, converts the JSON
 * value to the requested type and wraps any failure in a text naming the key and the command.
 */
#include "framework/invocation.h"

#include <cstdint>
#include <mutex>

#include <fmt/format.h>

namespace framework {

// A non-empty sink is the only sign that the command is still open. The keeper never changes after
// construction, so it is read without the lock.
struct Responder::State {
  std::mutex mutex;
  std::string command;
  Sink sink;      // guarded by mutex; emptied by the first answer
  Keeper keeper;  // set at construction only
};

Responder::Responder(std::string command, Sink sink, Keeper keeper) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
  state_->keeper = std::move(keeper);
}

Responder::Responder(Responder&&) noexcept = default;

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The command held so far must be answered before its state is replaced. The self-assignment
    // check keeps an object from rejecting its own open command.
    reject_unanswered();
    state_ = std::move(other.state_);
  }
  return *this;
}

Responder::~Responder() { reject_unanswered(); }

void Responder::reject_unanswered() {
  // A moved-from responder has no state and nothing to reject. answered() has released the mutex
  // by the time reject() takes it again.
  if (state_ && !answered()) reject(fmt::format("Command {} ended without an answer", state_->command));
}

void Responder::resolve(Json value) { respond(std::move(value)); }

void Responder::reject(std::string text) { respond(std::unexpected(std::move(text))); }

void Responder::respond(CommandResult result) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    // Taking the sink out under the lock decides the race: after resolve(), a reject() finds it
    // empty and does nothing. The sink then runs outside the lock, so it may use this responder
    // without deadlock.
    sink = std::exchange(state_->sink, nullptr);
  }
  if (sink) sink(std::move(result));
}

void Responder::leave_unanswered() {
  if (!state_) return;
  Sink left;
  {
    std::lock_guard lock(state_->mutex);
    // Emptying the sink makes answered() true, so the destructor will not reject the command
    // later. Without a keeper the sink is dropped uncalled.
    left = std::exchange(state_->sink, nullptr);
  }
  if (left && state_->keeper) state_->keeper(std::move(left));
}

bool Responder::answered() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return !state_->sink;
}

Invocation::Invocation(std::string command, Json args, Caller caller, AppHandle app, Responder responder)
    : command_(std::move(command)),
      args_(std::move(args)),
      caller_(std::move(caller)),
      app_(std::move(app)),
      responder_(std::move(responder)) {}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string command_not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

namespace {

// A number where text is needed gives "invalid type: number, expected a string".
std::string type_mismatch(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", value.type_name(), expected);
}

// Converts one present value; the reason text on failure.
template <class T>
std::expected<T, std::string> convert(const Json& value);

template <>
std::expected<std::string, std::string> convert(const Json& value) {
  if (!value.is_string()) return std::unexpected(type_mismatch(value, "a string"));
  return value.get<std::string>();
}

template <>
std::expected<bool, std::string> convert(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(type_mismatch(value, "a boolean"));
  return value.get<bool>();
}

template <>
std::expected<double, std::string> convert(const Json& value) {
  // Accepts integers too, so 3 becomes 3.0.
  if (!value.is_number()) return std::unexpected(type_mismatch(value, "a number"));
  return value.get<double>();
}

template <>
std::expected<std::int64_t, std::string> convert(const Json& value) {
  // is_number_integer() is also true for unsigned values, which need the range check below and are
  // therefore excluded here.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto unsigned_value = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; 9223372036854775808 is refused, where a bare cast would turn
    // it negative.
    if (unsigned_value > static_cast<std::uint64_t>(INT64_MAX))
      return std::unexpected(fmt::format("integer {} is out of range", unsigned_value));
    return static_cast<std::int64_t>(unsigned_value);
  }
  return std::unexpected(type_mismatch(value, "an integer"));
}

template <>
std::expected<Json, std::string> convert(const Json& value) {
  return value;
}

template <>
std::expected<std::vector<std::string>, std::string> convert(const Json& value) {
  if (!value.is_array()) return std::unexpected(type_mismatch(value, "an array of strings"));
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const auto& item : value) {
    // One wrong item fails the whole argument; an empty array gives an empty vector.
    if (!item.is_string())
      return std::unexpected(fmt::format("invalid type: {} in array, expected a string", item.type_name()));
    items.push_back(item.get<std::string>());
  }
  return items;
}

template <class T>
constexpr bool kIsOptional = false;
template <class T>
constexpr bool kIsOptional<std::optional<T>> = true;

// The argument `value` (null when its key is absent) as a T: an optional takes
// an absent key and JSON null as empty.
template <class T>
std::expected<T, std::string> convert_argument(const Json* value) {
  if constexpr (kIsOptional<T>) {
    if (!value || value->is_null()) return T{};
    auto inner = convert<typename T::value_type>(*value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return T{std::move(*inner)};
  } else {
    // Only an absent key ends here. A present null goes to convert(), which accepts it for Json
    // and reports a type mismatch for the other types.
    if (!value) return std::unexpected("missing required key");
    return convert<T>(*value);
  }
}

}  // namespace

template <class T>
std::expected<T, std::string> Invocation::arg(std::string_view key) const {
  const Json* value = nullptr;
  // Null arguments count as an object without keys, so optional arguments come out empty and
  // required ones are missing. Any other non-object, such as an array, fails even for an optional.
  if (args_.is_object()) {
    if (auto found = args_.find(key); found != args_.end()) value = &*found;
  } else if (!args_.is_null()) {
    return std::unexpected(
        invalid_argument_text(command_, key, type_mismatch(args_, "an object of arguments")));
  }
  auto result = convert_argument<T>(value);
  if (!result) return std::unexpected(invalid_argument_text(command_, key, result.error()));
  return result;
}

// The template body is visible only in this file, so callers can link only against the types
// listed here. A new type needs a line here and, unless it is an optional of a type handled above,
// its own convert() specialisation.
template std::expected<std::string, std::string> Invocation::arg(std::string_view) const;
template std::expected<bool, std::string> Invocation::arg(std::string_view) const;
template std::expected<double, std::string> Invocation::arg(std::string_view) const;
template std::expected<std::int64_t, std::string> Invocation::arg(std::string_view) const;
template std::expected<Json, std::string> Invocation::arg(std::string_view) const;
template std::expected<std::vector<std::string>, std::string> Invocation::arg(std::string_view) const;
template std::expected<std::optional<std::string>, std::string> Invocation::arg(std::string_view) const;

}  // namespace framework
