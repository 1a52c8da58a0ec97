// Writing one frame to a link.
//
// The frame's whole line goes to the socket in one write-all (see socket.h),
// so lines from different writers never interleave on a socket as long as
// every writer of that socket holds the same lock (the peer table's).
// Answers the socket's error text, or "failed to write whole buffer".
//
// Thread-safety: as write_all.
#pragma once

#include <expected>
#include <string>

#include "mesh/nearby_frame.h"
#include "mesh/socket.h"

namespace quorl::mesh {

std::expected<void, std::string> write_frame(const Socket& socket, const NearbyFrame& frame);

}  // namespace quorl::mesh
