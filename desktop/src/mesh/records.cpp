#include "mesh/records.h"

namespace quorl::mesh {

namespace {

// nlohmann's writer without indentation and with ensure_ascii off produces
// exactly the JSON form: it escapes only the quotation mark, the backslash and
// control characters (short forms where JSON has them, else \u00xx in
// lower-case hex) and writes everything else as it stands.
template <class AnyJson>
std::string compact_text(const AnyJson& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A carried value with every object's members in byte order of their names,
// at every depth, as the JSON form writes it: converting walks the sorted
// maps in order, so the insertion-ordered copy keeps that order.
framework::Json carried_value(const framework::SortedJson& value) { return framework::Json(value); }

}  // namespace

framework::Json to_json(const MeshMsg& msg) {
  framework::Json json = framework::Json::object();
  json["id"] = msg.id;
  json["chan"] = msg.chan;
  json["nick"] = msg.nick;
  json["body"] = msg.body;
  json["ts"] = msg.ts;
  json["kind"] = msg.kind;
  json["reply_to"] = msg.reply_to;
  return json;
}

framework::Json to_json(const Peer& peer) {
  framework::Json json = framework::Json::object();
  json["id"] = peer.id;
  json["nick"] = peer.nick;
  json["chans"] = framework::Json(peer.chans);
  return json;
}

framework::Json to_json(const std::vector<Peer>& peers) {
  framework::Json array = framework::Json::array();
  for (const auto& peer : peers) array.push_back(to_json(peer));
  return array;
}

framework::Json to_json(const PeerFrame& frame) {
  framework::Json json = framework::Json::object();
  json["from"] = frame.from;
  json["nick"] = frame.nick;
  json["t"] = frame.t;
  json["d"] = carried_value(frame.d);
  return json;
}

framework::Json to_json(const StartReply& reply) {
  framework::Json json = framework::Json::object();
  json["id"] = reply.id;
  return json;
}

std::string json_text(const framework::Json& value) { return compact_text(value); }
std::string json_text(const framework::SortedJson& value) { return compact_text(value); }

}  // namespace quorl::mesh
