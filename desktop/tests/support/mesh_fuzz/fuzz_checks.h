// What both fuzz targets check of a reading.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mesh/classify_line.h"

namespace quorl::mesh::fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "%s\nline: %s\n", what, line.c_str());
  std::abort();
}

// A line written from what a reading gave reads back as the same thing. A
// passed-through frame whose tag names one of the shell's frames may read
// back as that frame.
inline void check_rewrite(const ClassifiedLine& reading) {
  if (const auto* frame = std::get_if<NearbyFrame>(&reading)) {
    std::string line = frame_line(*frame);
    if (line.find('\n') != line.size() - 1) fail("frame line holds a line feed", line);
    line.pop_back();
    if (classify_line(line) != reading) fail("frame does not read back", line);
  } else if (const auto* passed = std::get_if<PassedThroughFrame>(&reading)) {
    std::string line = passed_through_line(passed->t, passed->d);
    if (line.find('\n') != line.size() - 1) fail("passed-through line holds a line feed", line);
    line.pop_back();
    ClassifiedLine again = classify_line(line);
    const bool own_tag = passed->t == "hi" || passed->t == "chans" || passed->t == "msg";
    if (again != reading && !(own_tag && std::holds_alternative<NearbyFrame>(again)))
      fail("passed-through frame does not read back", line);
  }
}

}  // namespace quorl::mesh::fuzz
