// Reading what a page sends: one message (desktop/framework/IPC.md), a JSON
// object with a non-empty string `cmd` and any `args`, into the command and
// its arguments; or a batch of them, a JSON array of the messages a page sent
// at once.
//
// A batch may be small or hundreds of MiB; read from a stream, it is never
// held whole as text, and each string moves from the reader into the value
// instead of being copied, so reading one costs about its largest string on
// top of the value itself (the JSON library keeps a second copy of a string's
// characters while it reads it).
//
// Errors: a text beginning "malformed page message" for what is not such a
// message (a batch that is not an array of `count` messages gives that to
// each of its calls; a stream that ends early is malformed too: its reader
// tells a failed read apart), or "the page message could not be read: there
// is not enough memory for it". Pure; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"

namespace framework::detail {

struct PageCall {
  std::string command;
  Json args;  // as the page sent them; an empty object when it sent none or null
};

using ReadPageCall = std::expected<PageCall, std::string>;

// The most calls one batch may hold.
inline constexpr std::size_t kMaxBatchCalls = 10'000;

ReadPageCall read_page_message(std::string_view message);
// `count` calls (1 to kMaxBatchCalls), in the order sent.
std::vector<ReadPageCall> read_page_batch(std::string_view batch, std::size_t count);
std::vector<ReadPageCall> read_page_batch(std::istream& batch, std::size_t count);

}  // namespace framework::detail
