// Reading a page's message (desktop/framework/IPC.md): a JSON object with a
// non-empty string `cmd` and any `args`, into the command and its arguments.
//
// A message may be small or hundreds of MiB; read from a stream, it is never
// held whole as text, and each string moves from the reader into the value
// instead of being copied, so reading one costs about twice its largest
// string on top of the value itself (the JSON library holds a string's
// characters twice while it reads it).
//
// Errors: a text beginning "malformed page message" for what is not such an
// object (a stream that ends early included: its reader tells a failed read
// apart), or "the page message could not be read: there is not enough memory
// for it". Pure; any thread.
#pragma once

#include <expected>
#include <istream>
#include <string>
#include <string_view>

#include "framework/json.h"

namespace framework::detail {

struct PageCall {
  std::string command;
  Json args;  // as the page sent them; an empty object when it sent none or null
};

using ReadPageCall = std::expected<PageCall, std::string>;

ReadPageCall read_page_message(std::string_view message);
ReadPageCall read_page_message(std::istream& message);

}  // namespace framework::detail
