// Mesh: one running nearby instance, shared by reference counting between the
// process-wide slot and every thread the instance starts; and the operations
// that the commands, the links and discovery share.
//
// Locks: the instance's nick, its channel list and its peer table each have a
// mutex of their own. Nobody ever holds two of them at once; the commands take
// one at a time while holding the slot's lock, the threads one at a time and
// never the slot's. No lock is held while waiting on the network or emitting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "mesh/nearby_frame.h"
#include "mesh/peer_table.h"

namespace quorl::mesh {

// Sends an event to every window. Must be callable from any thread and must
// drop a failed emission silently (framework::AppHandle::emit).
using EventSink = std::function<void(std::string_view event, const framework::Json& payload)>;

class Mesh {
 public:
  Mesh(EventSink emit, std::string id, std::string nick, std::uint16_t port);

  const EventSink emit;    // set once; every mesh: event goes out through it
  const std::string id;    // this client's peer id, 12 lower-case hex digits
  const std::uint16_t port;  // the link listener's port that the service announces
  std::atomic<bool> stop{false};  // set once by mesh_stop; read by every thread
  PeerTable peers;         // guarded by its own mutex

  // Copies taken under their lock.
  std::string nick() const;
  std::vector<std::string> chans() const;
  void set_chans(std::vector<std::string> chans);

 private:
  mutable std::mutex nick_mutex_;
  std::string nick_;  // guarded by nick_mutex_; no command changes it
  mutable std::mutex chans_mutex_;
  std::vector<std::string> chans_;  // guarded by chans_mutex_
};

// 12 lower-case hex digits from 6 bytes of the system's cryptographic random
// source.
std::string new_peer_id();
std::string current_nick(const Mesh& mesh);

// Emits mesh:peers with the current list of linked peers. Call without the
// peer-table lock held.
void emit_peers(const Mesh& mesh);

// Writes the frame to every linked peer. A peer whose write fails loses its
// link (its entry stays); then mesh:peers goes out once, after the table's
// lock is released. The commands call it with the slot's lock held.
void broadcast_frame(Mesh& mesh, const NearbyFrame& frame);

}  // namespace quorl::mesh
