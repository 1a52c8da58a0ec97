// Reading one received link line.
//
// classify_line takes a line without its line end and reads it, in this order:
//   1. as one of the shell's own frames (hi, chans, msg), by strict rules:
//      exactly one RFC 8259 value with only space, tab, CR or LF around it;
//      arrays and objects nested at most kMaxLineNesting deep (the outermost
//      value counts); either an object with exactly one "t" and one "d" (any
//      order, other members skipped) or an array [tag, content]; the tag the
//      string "hi", "chans" or "msg" (in the object form also {"<tag>":null});
//      hi content {"id","nick","chans"}, chans content {"id","chans"}, each a
//      string or an array of strings, each at most once, other members
//      skipped; msg content a MeshMsg object ("kind" and "reply_to" may be
//      missing and read as "") or an array of 5 to 7 strings in member order;
//   2. otherwise as a passed-through frame: one JSON value by the same first
//      two rules that is an object whose "t" is a string; "d" is that
//      object's "d" or null; a repeated member name counts with its last value;
//   3. otherwise as nothing.
// Values are not checked further: ids, nicks, channels and times are taken as
// they stand. Never fails, throws only on memory exhaustion, and needs memory
// in proportion to the line.
//
// Thread-safety: pure.
#pragma once

#include <cstddef>
#include <string_view>
#include <variant>

#include "mesh/nearby_frame.h"

namespace quorl::mesh {

inline constexpr std::size_t kMaxLineNesting = 127;

// A line that is neither one of the shell's frames nor a passed-through frame.
struct NotAFrame {
  bool operator==(const NotAFrame&) const = default;
};

using ClassifiedLine = std::variant<NotAFrame, NearbyFrame, PassedThroughFrame>;

ClassifiedLine classify_line(std::string_view line);

}  // namespace quorl::mesh
