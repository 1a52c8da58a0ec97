#include "mesh/classify_line.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorl::mesh {

namespace {

using framework::SortedJson;

// The member names of frame contents. A frame content may hold each at most
// once; the tree that the reader builds keeps only the last of repeated
// members, so the reader notes repetitions of these names as it goes.
enum class Name : std::uint8_t { Id, Nick, Chans, Chan, Body, Ts, Kind, ReplyTo };
constexpr std::array<std::string_view, 8> kNames = {"id",   "nick", "chans", "chan",
                                                    "body", "ts",   "kind",  "reply_to"};

std::string_view text_of(Name name) { return kNames[static_cast<std::size_t>(name)]; }

// What the frame rules need to know about an object directly inside the
// line's outer value that its tree no longer shows.
struct ObjectShape {
  std::size_t members = 0;  // repeated names counted each time
  std::uint32_t seen = 0;
  std::uint32_t repeated = 0;

  void note(std::string_view member) {
    ++members;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] != member) continue;
      const std::uint32_t bit = 1u << i;
      if (seen & bit) repeated |= bit;
      seen |= bit;
    }
  }
  bool is_repeated(Name name) const { return repeated & (1u << static_cast<unsigned>(name)); }
};

// Where a value directly inside the outer value stands in a frame.
enum class Role { Tag, Content, Other };

// SAX handler that builds the line's value as a tree (objects in byte order of
// their names, the last of repeated members kept), refuses nesting deeper than
// kMaxLineNesting, and records what the frame rules need beyond the tree: how
// often "t" and "d" occur in an outer object and the shapes of the tag and
// content objects.
class LineReader {
 public:
  SortedJson root;
  int t_members = 0;
  int d_members = 0;
  ObjectShape tag_shape;
  ObjectShape content_shape;

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(std::int64_t value) { return add(value); }
  bool number_unsigned(std::uint64_t value) { return add(value); }
  bool number_float(double value, const std::string&) { return add(value); }
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(SortedJson::binary_t&) { return false; }  // JSON text holds none
  bool start_object(std::size_t) { return open(SortedJson::object()); }
  bool start_array(std::size_t) { return open(SortedJson::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    if (open_.size() == 1) {
      outer_member_role_ = name == "t" ? Role::Tag : name == "d" ? Role::Content : Role::Other;
      if (name == "t") ++t_members;
      if (name == "d") ++d_members;
    } else if (open_.size() == 2 && shape_ != nullptr) {
      shape_->note(name);
    }
    member_slot_ = &(*open_.back())[std::move(name)];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  SortedJson* place(SortedJson value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    SortedJson& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_slot_ = std::move(value);
    return member_slot_;
  }

  bool add(SortedJson value) {
    place(std::move(value));
    return true;
  }

  // The role of the value just placed directly inside the outer value.
  Role child_role() const {
    if (root.is_object()) return outer_member_role_;
    const std::size_t index = root.size() - 1;
    return index == 0 ? Role::Tag : index == 1 ? Role::Content : Role::Other;
  }

  bool open(SortedJson container) {
    if (open_.size() == kMaxLineNesting) return false;
    const bool is_object = container.is_object();
    open_.push_back(place(std::move(container)));
    if (open_.size() == 2 && is_object) {
      const Role role = child_role();
      shape_ = role == Role::Tag ? &tag_shape : role == Role::Content ? &content_shape : nullptr;
      if (shape_ != nullptr) *shape_ = ObjectShape{};
    }
    return true;
  }

  bool close() {
    if (open_.size() == 2) shape_ = nullptr;
    open_.pop_back();
    return true;
  }

  std::vector<SortedJson*> open_;  // the containers being filled, outermost first
  SortedJson* member_slot_ = nullptr;
  Role outer_member_role_ = Role::Other;
  ObjectShape* shape_ = nullptr;
};

enum class Tag { Hi, Chans, Msg };

std::optional<Tag> tag_named(std::string_view name) {
  if (name == "hi") return Tag::Hi;
  if (name == "chans") return Tag::Chans;
  if (name == "msg") return Tag::Msg;
  return std::nullopt;
}

std::optional<Tag> read_tag(const SortedJson& tag, const ObjectShape& shape, bool object_form) {
  if (tag.is_string()) return tag_named(tag.get_ref<const std::string&>());
  if (object_form && tag.is_object() && shape.members == 1 && tag.begin().value().is_null())
    return tag_named(tag.begin().key());
  return std::nullopt;
}

// The members of one frame content, checked before anything is taken out.
class Content {
 public:
  Content(SortedJson& object, const ObjectShape& shape) : object_(object), shape_(shape) {}

  bool has(Name name) const { return object_.contains(text_of(name)); }
  bool is_string(Name name) const { return usable(name) && at(name).is_string(); }
  bool is_string_list(Name name) const {
    if (!usable(name) || !at(name).is_array()) return false;
    for (const auto& item : at(name))
      if (!item.is_string()) return false;
    return true;
  }
  // Absent reads as ""; present must be a string.
  bool is_optional_string(Name name) const { return !has(name) || is_string(name); }

  std::string take_string(Name name) {
    if (!has(name)) return {};
    return std::move(at(name).get_ref<std::string&>());
  }
  std::vector<std::string> take_string_list(Name name) {
    std::vector<std::string> list;
    for (auto& item : at(name)) list.push_back(std::move(item.get_ref<std::string&>()));
    return list;
  }

 private:
  bool usable(Name name) const { return has(name) && !shape_.is_repeated(name); }
  SortedJson& at(Name name) const { return object_.find(text_of(name)).value(); }

  SortedJson& object_;
  const ObjectShape& shape_;
};

std::optional<NearbyFrame> read_hi(SortedJson& d, const ObjectShape& shape) {
  if (!d.is_object()) return std::nullopt;
  Content content(d, shape);
  if (!content.is_string(Name::Id) || !content.is_string(Name::Nick) || !content.is_string_list(Name::Chans))
    return std::nullopt;
  return NearbyFrame{NearbyFrame::Hi{.id = content.take_string(Name::Id),
                                     .nick = content.take_string(Name::Nick),
                                     .chans = content.take_string_list(Name::Chans)}};
}

std::optional<NearbyFrame> read_chans(SortedJson& d, const ObjectShape& shape) {
  if (!d.is_object()) return std::nullopt;
  Content content(d, shape);
  if (!content.is_string(Name::Id) || !content.is_string_list(Name::Chans)) return std::nullopt;
  return NearbyFrame{NearbyFrame::Chans{.id = content.take_string(Name::Id),
                                        .chans = content.take_string_list(Name::Chans)}};
}

std::optional<MeshMsg> read_msg_object(SortedJson& d, const ObjectShape& shape) {
  Content content(d, shape);
  for (Name required : {Name::Id, Name::Chan, Name::Nick, Name::Body, Name::Ts})
    if (!content.is_string(required)) return std::nullopt;
  if (!content.is_optional_string(Name::Kind) || !content.is_optional_string(Name::ReplyTo))
    return std::nullopt;
  return MeshMsg{.id = content.take_string(Name::Id),
                 .chan = content.take_string(Name::Chan),
                 .nick = content.take_string(Name::Nick),
                 .body = content.take_string(Name::Body),
                 .ts = content.take_string(Name::Ts),
                 .kind = content.take_string(Name::Kind),
                 .reply_to = content.take_string(Name::ReplyTo)};
}

// The member values in member order: id, chan, nick, body, ts[, kind[, reply_to]].
std::optional<MeshMsg> read_msg_array(SortedJson& d) {
  if (d.size() < 5 || d.size() > 7) return std::nullopt;
  for (const auto& item : d)
    if (!item.is_string()) return std::nullopt;
  std::array<std::string, 7> values;
  for (std::size_t i = 0; i < d.size(); ++i) values[i] = std::move(d[i].get_ref<std::string&>());
  return MeshMsg{.id = std::move(values[0]),
                 .chan = std::move(values[1]),
                 .nick = std::move(values[2]),
                 .body = std::move(values[3]),
                 .ts = std::move(values[4]),
                 .kind = std::move(values[5]),
                 .reply_to = std::move(values[6])};
}

std::optional<NearbyFrame> read_msg(SortedJson& d, const ObjectShape& shape) {
  std::optional<MeshMsg> msg = d.is_object()  ? read_msg_object(d, shape)
                               : d.is_array() ? read_msg_array(d)
                                              : std::nullopt;
  if (!msg) return std::nullopt;
  return NearbyFrame{NearbyFrame::Msg{std::move(*msg)}};
}

std::optional<NearbyFrame> read_frame(LineReader& reader) {
  SortedJson& root = reader.root;
  SortedJson* tag = nullptr;
  SortedJson* content = nullptr;
  const bool object_form = root.is_object();
  if (object_form) {
    if (reader.t_members != 1 || reader.d_members != 1) return std::nullopt;
    tag = &root["t"];
    content = &root["d"];
  } else if (root.is_array() && root.size() == 2) {
    tag = &root[0];
    content = &root[1];
  } else {
    return std::nullopt;
  }
  const std::optional<Tag> kind = read_tag(*tag, reader.tag_shape, object_form);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case Tag::Hi:
      return read_hi(*content, reader.content_shape);
    case Tag::Chans:
      return read_chans(*content, reader.content_shape);
    case Tag::Msg:
      return read_msg(*content, reader.content_shape);
  }
  return std::nullopt;
}

ClassifiedLine read_passed_through(SortedJson& root) {
  if (!root.is_object()) return NotAFrame{};
  auto t = root.find("t");
  if (t == root.end() || !t->is_string()) return NotAFrame{};
  auto d = root.find("d");
  return PassedThroughFrame{.t = std::move(t->get_ref<std::string&>()),
                            .d = d == root.end() ? SortedJson(nullptr) : std::move(*d)};
}

// Two things nlohmann's reader allows that a line does not: it skips a UTF-8
// byte order mark before the value, and it takes a NUL byte for the end of the
// text. Neither byte sequence can stand in a JSON text otherwise.
bool has_what_json_forbids(std::string_view line) {
  return line.starts_with("\xEF\xBB\xBF") || line.find('\0') != std::string_view::npos;
}

}  // namespace

ClassifiedLine classify_line(std::string_view line) {
  if (has_what_json_forbids(line)) return NotAFrame{};
  LineReader reader;
  const char* begin = line.data();
  if (!SortedJson::sax_parse(begin, begin + line.size(), &reader, nlohmann::json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false))
    return NotAFrame{};
  // The frame reading moves strings out of the tree only once the whole frame
  // fits, so a failed reading leaves the tree intact for the second one.
  if (auto frame = read_frame(reader)) return std::move(*frame);
  return read_passed_through(reader.root);
}

}  // namespace quorl::mesh
