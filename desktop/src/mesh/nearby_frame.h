// Frames on a nearby link: one JSON object per line, ended by "\n".
//
// The shell's own frames (hi, chans, msg) are written "t" first, then "d".
// Every other frame is passed through between the client cores: its line has
// "d" (any JSON value, objects' members in byte order of their names) before
// "t" (a string). A line is built whole before anything of it is written.
//
// Thread-safety: pure.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "framework/json.h"
#include "mesh/records.h"

namespace quorl::mesh {

struct NearbyFrame {
  // The first line each side of a link sends.
  struct Hi {
    std::string id;
    std::string nick;
    std::vector<std::string> chans;
    bool operator==(const Hi&) const = default;
  };
  // The sender's new channel list.
  struct Chans {
    std::string id;
    std::vector<std::string> chans;
    bool operator==(const Chans&) const = default;
  };
  struct Msg {
    MeshMsg msg;
    bool operator==(const Msg&) const = default;
  };

  std::variant<Hi, Chans, Msg> value;
  bool operator==(const NearbyFrame&) const = default;
};

// A frame that nearby mode carries without reading it.
struct PassedThroughFrame {
  std::string t;
  framework::SortedJson d;  // null when the line has none
  bool operator==(const PassedThroughFrame&) const = default;
};

// The frame's line, "\n" included.
std::string frame_line(const NearbyFrame& frame);
// The passed-through line {"d":d,"t":t} plus "\n"; t is not compared with the
// shell's own tags.
std::string passed_through_line(const std::string& t, const framework::SortedJson& d);

}  // namespace quorl::mesh
