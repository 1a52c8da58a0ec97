// The records that nearby mode hands to the page and puts on links, and their
// JSON form.
//
// The JSON form is compact (no whitespace between tokens), members come in the
// order each record declares, control characters in strings are escaped
// (\" \\ \b \t \n \f \r, other ones below U+0020 as \u00xx) and every other
// character, U+007F and non-ASCII included, is written as raw UTF-8. A value
// that nearby mode only carries (the "d" of a passed-through frame) has its
// object members in byte order of their names. Serialising never fails: a
// string that is not valid UTF-8 (which no parsed input can hold) is written
// with U+FFFD in place of its bad bytes.
//
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "framework/json.h"

namespace quorl::mesh {

// A nearby chat message. A reader takes a missing kind or reply_to as "".
struct MeshMsg {
  std::string id;  // "n_" + 12 lower-case hex digits when this shell made it
  std::string chan;
  std::string nick;
  std::string body;
  std::string ts;  // e.g. "2000-02-29T23:59:59Z"
  std::string kind;
  std::string reply_to;

  bool operator==(const MeshMsg&) const = default;
};

// A linked nearby peer as the page sees it.
struct Peer {
  std::string id;
  std::string nick;
  std::vector<std::string> chans;

  bool operator==(const Peer&) const = default;
};

// A passed-through frame as the page receives it (event mesh:frame).
struct PeerFrame {
  std::string from;  // the link's peer id
  std::string nick;  // that peer's nick in the table, "" without an entry
  std::string t;
  framework::SortedJson d;  // null when the line had none
};

// The answer of mesh_start.
struct StartReply {
  std::string id;
};

framework::Json to_json(const MeshMsg& msg);
framework::Json to_json(const Peer& peer);
framework::Json to_json(const std::vector<Peer>& peers);
framework::Json to_json(const PeerFrame& frame);
framework::Json to_json(const StartReply& reply);

// The value in the JSON form, as text.
std::string json_text(const framework::Json& value);
std::string json_text(const framework::SortedJson& value);

}  // namespace quorl::mesh
