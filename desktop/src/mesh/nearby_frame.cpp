/*
 * Builds the text lines sent over a link: typed frames pass through a parts_of overload that
 * yields tag and content, and other frames are wrapped with the tag and value given.
 */
#include "mesh/nearby_frame.h"

namespace quorl::mesh {

namespace {

struct FrameParts {
  const char* tag;
  framework::Json content;
};

FrameParts parts_of(const NearbyFrame::Hi& hi) {
  framework::Json d = framework::Json::object();
  d["id"] = hi.id;
  d["nick"] = hi.nick;
  d["chans"] = framework::Json(hi.chans);
  return {"hi", std::move(d)};
}

FrameParts parts_of(const NearbyFrame::Chans& chans) {
  framework::Json d = framework::Json::object();
  d["id"] = chans.id;
  d["chans"] = framework::Json(chans.chans);
  return {"chans", std::move(d)};
}

FrameParts parts_of(const NearbyFrame::Msg& msg) { return {"msg", to_json(msg.msg)}; }

}  // namespace

std::string frame_line(const NearbyFrame& frame) {
  // The overload is picked by the type held, so a new alternative in the variant does not compile
  // until it has its own parts_of.
  FrameParts parts = std::visit([](const auto& variant) { return parts_of(variant); }, frame.value);
  framework::Json line = framework::Json::object();
  line["t"] = parts.tag;
  line["d"] = std::move(parts.content);
  return json_text(line) + '\n';
}

std::string passed_through_line(const std::string& t, const framework::SortedJson& d) {
  framework::SortedJson line = framework::SortedJson::object();
  // Assignment order does not matter here: SortedJson puts "d" before "t".
  line["t"] = t;
  line["d"] = d;
  return json_text(line) + '\n';
}

}  // namespace quorl::mesh
