/*
 * Sends one frame's line through write_all, which needs a blocking socket.
 */
#include "mesh/write_frame.h"

namespace quorl::mesh {

std::expected<void, std::string> write_frame(const Socket& socket, const NearbyFrame& frame) {
  return write_all(socket, frame_line(frame));
}

}  // namespace quorl::mesh
