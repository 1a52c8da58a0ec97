// Mesh: one running nearby instance, shared by reference counting between the
// process-wide slot and every thread the instance starts; and the operations
// that the commands, the links and discovery share.
//
// Lock order for the whole of nearby mode:
//   1. the slot's lock (commands.cpp), taken only by the commands, first;
//   2. then one of the instance's nick, channel list and peer table; nobody
//      ever holds two of these three at once;
//   3. a link writer's lock (link_writer.h) and the live sockets' lock
//      (live_sockets.h) are leaves: each is taken with none of the three held.
// No lock is held while waiting on the network or while emitting. An event
// goes out through the stop flag's fence (stop_flag.h), which holds no lock
// but makes shut_down() wait for emissions in flight.
//
// Writes to peers never wait on a peer: a line goes out at once when the
// socket takes it whole, or else waits in its link's writer (link_writer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "mesh/live_sockets.h"
#include "mesh/nearby_frame.h"
#include "mesh/peer_table.h"
#include "mesh/stop_flag.h"

namespace quorl::mesh {

// The log target of nearby mode's records.
inline constexpr const char* kMeshTarget = "quorl_desktop_lib::mesh";

// Sends an event to every window. Must be callable from any thread, must not
// block, and must drop a failed emission silently (framework::AppHandle::emit).
using EventSink = std::function<void(std::string_view event, const framework::Json& payload)>;

class Mesh {
 public:
  Mesh(EventSink emit, std::string id, std::string nick, std::uint16_t port);

  const std::string id;      // this client's peer id, 12 lower-case hex digits
  const std::uint16_t port;  // the link listener's port that the service announces
  StopFlag stop;             // raised once by shut_down; read by every thread
  PeerTable peers;           // guarded by its own mutex
  // The listener, dials in flight and link connections, for shut_down.
  const std::shared_ptr<LiveSockets> sockets = LiveSockets::create();

  // Every mesh: event goes out through it; nothing once stopped.
  void emit(std::string_view event, const framework::Json& payload) const;
  // The end of the instance: raises the stop flag (after it the instance
  // emits nothing), closes the peer table and shuts every socket of the
  // instance down, listener included. Returns without waiting for threads.
  void shut_down();

  // Copies taken under their lock (the nick: current_nick below).
  std::vector<std::string> chans() const;
  void set_chans(std::vector<std::string> chans);

  friend std::string current_nick(const Mesh& mesh);

 private:
  const EventSink emit_;
  mutable std::mutex nick_mutex_;
  std::string nick_;  // guarded by nick_mutex_; no command changes it
  mutable std::mutex chans_mutex_;
  std::vector<std::string> chans_;  // guarded by chans_mutex_
};

// 12 lower-case hex digits from 6 bytes of the system's cryptographic random
// source.
std::string new_peer_id();

// The instance's nick, copied under its lock.
std::string current_nick(const Mesh& mesh);

// Emits mesh:peers with the current list of linked peers. Call without the
// peer-table lock held.
void emit_peers(const Mesh& mesh);

// Sends the frame to every linked peer without waiting on any. A peer whose
// link is broken loses it (its entry stays); then mesh:peers goes out once.
void broadcast_frame(Mesh& mesh, const NearbyFrame& frame);

// Sends one line to one peer without waiting on it. `done` gets the outcome
// exactly once: at once, or from the link's writer once the line is out (or
// has failed). Errors: kNoSuchPeer, kNoLinkToPeer, or the write's error, in
// which case the peer loses its link and mesh:peers goes out.
void send_to_peer(Mesh& mesh, const std::string& id, Line line, WriteDone done);

}  // namespace quorl::mesh
