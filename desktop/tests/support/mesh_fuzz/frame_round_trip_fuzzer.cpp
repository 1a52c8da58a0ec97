// The shell's own lines, built from fuzz input, read back as what was written:
// every frame with any text (all of Unicode) and passed-through frames with
// any JSON value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.h"

namespace {

using framework::SortedJson;
using namespace quorl::mesh;

// Text made of Unicode scalar values, written as UTF-8.
std::string text(FuzzedDataProvider& in) {
  std::string out;
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 24);
  // The check on remaining bytes matters because an exhausted provider keeps answering the lowest
  // value, which would pad the text with NUL characters.
  for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    std::uint32_t c = in.ConsumeIntegralInRange<std::uint32_t>(0, 0x10FFFF);
    // UTF-8 may not encode surrogates. Shifting them down by 0x800 lands on valid scalars of the
    // same encoded length: 0xD800 becomes 0xD000 and 0xDFFF becomes 0xD7FF.
    if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;  // no surrogates
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // The lead byte takes the top 4 bits and each following byte 6 more: U+20AC gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::string> texts(FuzzedDataProvider& in) {
  std::vector<std::string> out(in.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (auto& item : out) item = text(in);
  return out;
}

SortedJson value(FuzzedDataProvider& in, int depth) {
  // Past depth 12 only the scalar cases 0 to 5 remain, which bounds the recursion. Used-up input
  // draws 0, so it ends in null.
  switch (in.ConsumeIntegralInRange(0, depth > 12 ? 5 : 7)) {
    case 0:
      return nullptr;
    case 1:
      return in.ConsumeBool();
    case 2:
      return in.ConsumeIntegral<std::int64_t>();
    // Drawn apart from the signed case to reach integers above the int64 maximum.
    case 3:
      return in.ConsumeIntegral<std::uint64_t>();
    case 4: {
      double number = in.ConsumeFloatingPoint<double>();
      // JSON text has no form for NaN or infinity, so neither could read back as written.
      return std::isfinite(number) ? SortedJson(number) : SortedJson(0.5);
    }
    case 5:
      return text(in);
    case 6: {
      SortedJson array = SortedJson::array();
      for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0; --n)
        array.push_back(value(in, depth + 1));
      return array;
    }
    default: {
      SortedJson object = SortedJson::object();
      // The right side of the assignment is evaluated first, so each value takes its input before
      // its key. A repeated key overwrites the earlier entry, leaving fewer than n.
      for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0; --n)
        object[text(in)] = value(in, depth + 1);
      return object;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      // Braced initialisers run left to right, so the same input always fills the same fields.
      NearbyFrame hi{NearbyFrame::Hi{text(in), text(in), texts(in)}};
      fuzz::check_rewrite(hi);
      break;
    }
    case 1: {
      NearbyFrame chans{NearbyFrame::Chans{text(in), texts(in)}};
      fuzz::check_rewrite(chans);
      break;
    }
    case 2: {
      NearbyFrame msg{
          NearbyFrame::Msg{MeshMsg{text(in), text(in), text(in), text(in), text(in), text(in), text(in)}}};
      fuzz::check_rewrite(msg);
      break;
    }
    default: {
      // The tag may happen to be "hi", "chans" or "msg"; check_rewrite then also accepts a
      // NearbyFrame as the reading.
      std::string t = text(in);
      fuzz::check_rewrite(PassedThroughFrame{std::move(t), value(in, 1)});
      break;
    }
  }
  return 0;
}
