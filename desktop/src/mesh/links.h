// Peer links: one TCP connection to a nearby peer and the thread that serves it.
//
// Each side of a link first writes its hi frame, then only reads: every later
// write to the connection goes through the peer table's writer. A link feeds
// the peer table from hi and chans frames (emitting mesh:peers after each),
// hands msg frames to the page as mesh:msg and passed-through frames, once the
// link knows its peer's id, as mesh:frame. Bad lines are dropped; a read error
// (a line that is not UTF-8 or is longer than kMaxLinkLine included) or the end
// of the stream ends the link, and a link that knows its peer's id then leaves
// that entry unlinked and emits mesh:peers.
//
// Every socket here (the listener, a dial in flight, each connection) is held
// in the instance's live sockets, so Mesh::shut_down wakes and ends them all:
// the accept loop ends and closes its listener, a dial gives up, a link ends.
// A socket that arrives after the shutdown is closed at once, and a hi read
// then links nothing (the table is closed).
//
// Threads: run_accept_loop is the body of "mesh-accept"; it starts a detached
// "mesh-link" thread per connection. dial_peer starts a detached "mesh-dial"
// thread. Each holds its own reference to the instance and takes the
// instance's locks one at a time, never while it waits on the network.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "mesh/mesh.h"
#include "mesh/socket.h"

namespace quorl::mesh {

inline constexpr std::chrono::seconds kDialTimeout{3};

// Accepts connections until the instance shuts down; then closes the listener.
void run_accept_loop(std::shared_ptr<Mesh> mesh, Socket listener);

// Connects to `addr` (giving up silently after kDialTimeout), then serves the
// link as the peer `id`. Returns at once.
void dial_peer(std::shared_ptr<Mesh> mesh, std::string id, SocketAddress addr);

}  // namespace quorl::mesh
