#include "page_message.h"

#include <new>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace framework::detail {
namespace {

// Builds the value as the JSON library's own reader does, but takes each
// string from the reader instead of copying it: one string may be most of a
// message of hundreds of MiB. Duplicate keys: the last value wins.
class MovingValueBuilder {
 public:
  explicit MovingValueBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(std::move(value)); }
  bool start_object(std::size_t) {
    open_.push_back(place(Json::object()));
    return true;
  }
  bool key(Json::string_t& key) {
    key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open_.push_back(place(Json::array()));
    return true;
  }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  template <class Value>
  bool add(Value&& value) {
    place(Json(std::forward<Value>(value)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  // Puts `value` where the reader is and answers where it now lives. Only the
  // innermost open container ever grows, so the pointers to those around it
  // stay valid.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  Json& root_;
  std::vector<Json*> open_;  // the arrays and objects being read, outermost first
  Json::string_t key_;       // the key of the member being read
};

ReadPageCall to_page_call(Json parsed) {
  if (!parsed.is_object()) return std::unexpected("malformed page message: not a JSON object");
  auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return std::unexpected("malformed page message: `cmd` must be a non-empty string");
  // Any arguments are carried as they came: a command that takes none ignores
  // them, and one that reads a key refuses what is not an object.
  Json args = Json::object();
  if (auto found = parsed.find("args"); found != parsed.end() && !found->is_null()) args = std::move(*found);
  return PageCall{std::move(command->get_ref<std::string&>()), std::move(args)};
}

// The value in `input`, or why there is none.
template <class Input>
std::expected<Json, std::string> read_value(Input&& input) {
  Json parsed;
  MovingValueBuilder builder(parsed);
  try {
    if (!Json::sax_parse(std::forward<Input>(input), &builder))
      return std::unexpected("malformed page message: not valid JSON");
  } catch (const std::bad_alloc&) {
    return std::unexpected("the page message could not be read: there is not enough memory for it");
  }
  return parsed;
}

template <class Input>
std::vector<ReadPageCall> read_batch(Input&& input, std::size_t count) {
  std::expected<Json, std::string> batch = read_value(std::forward<Input>(input));
  if (batch && (!batch->is_array() || batch->size() != count))
    batch = std::unexpected(fmt::format("malformed page message: not a batch of {} messages", count));
  std::vector<ReadPageCall> calls;
  calls.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    calls.push_back(batch ? to_page_call(std::move((*batch)[i])) : std::unexpected(batch.error()));
  return calls;
}

}  // namespace

ReadPageCall read_page_message(std::string_view message) {
  auto value = read_value(message);
  if (!value) return std::unexpected(value.error());
  return to_page_call(std::move(*value));
}

std::vector<ReadPageCall> read_page_batch(std::string_view batch, std::size_t count) {
  return read_batch(batch, count);
}

std::vector<ReadPageCall> read_page_batch(std::istream& batch, std::size_t count) {
  return read_batch(batch, count);
}

}  // namespace framework::detail
