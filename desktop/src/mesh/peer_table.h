// The peer table: what this client knows of every other nearby client, keyed
// by peer id (compared byte for byte), and the table's own handle of each
// peer's link.
//
// Every operation takes the table's mutex for its whole run and takes no other
// lock; none emits an event. Callers emit mesh:peers after the call returns
// (peer_list takes the mutex again). Writes to links go through the table's
// handles only and happen under the mutex, so lines never interleave on a link
// and no handle is closed or replaced while a write through it runs.
//
// "now" is the monotonic clock; the parameter exists so callers can pass the
// time they want judged (tests pass fixed points).
//
// Thread-safety: thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mesh/records.h"
#include "mesh/socket.h"

namespace quorl::mesh {

using SteadyTime = std::chrono::steady_clock::time_point;

// An unlinked peer is removed by prune_peers once it was last seen this long ago.
inline constexpr std::chrono::seconds kPeerPruneAge{16};
// A write through a table handle that makes no progress for this long fails.
// Those writes run on the main thread with the nearby locks held, so a peer
// that stops reading must not be able to hold the main thread longer.
inline constexpr std::chrono::seconds kLinkWriteTimeout{5};

inline constexpr const char* kNoSuchPeer = "no such peer";
inline constexpr const char* kNoLinkToPeer = "no link to that peer";

struct PeerEntry {
  std::string nick;
  std::vector<std::string> chans;
  SteadyTime last_seen;
  SocketAddress addr;          // where a dial to the peer goes
  std::optional<Socket> link;  // the table's own handle of the link's socket
};

class PeerTable {
 public:
  // The linked peers, stably sorted by nick in byte order.
  std::vector<Peer> peer_list() const;

  // Refreshes or creates the entry; the link is left alone. True when the peer
  // has no link and should be dialled.
  bool upsert_discovered(const std::string& id, std::string nick, std::vector<std::string> chans,
                         SocketAddress addr, SteadyTime now = std::chrono::steady_clock::now());
  // For a hi frame on `connection`: a new entry takes the connection's remote
  // address (0.0.0.0:0 when it cannot be read); nick and chans are replaced.
  // An entry without link takes a duplicate handle of the connection (it stays
  // unlinked when duplicating fails); one with a link keeps it.
  void upsert_hello(const std::string& id, std::string nick, std::vector<std::string> chans,
                    const Socket& connection, SteadyTime now = std::chrono::steady_clock::now());
  // For a chans frame: replaces an existing entry's channels; creates nothing.
  void update_chans(const std::string& id, std::vector<std::string> chans,
                    SteadyTime now = std::chrono::steady_clock::now());
  // Closes the entry's link handle, whichever connection it belonged to.
  void unlink_peer(const std::string& id);
  // Removes the entry and shuts its link down in both directions. True when
  // there was an entry.
  bool remove_peer(const std::string& id);
  // Removes every unlinked entry last seen kPeerPruneAge or more whole seconds
  // before `now`. True when it removed any.
  bool prune_peers(SteadyTime now = std::chrono::steady_clock::now());
  // (id, addr) of every unlinked entry, in table order.
  std::vector<std::pair<std::string, SocketAddress>> unlinked_peers() const;
  // The entry's nick, "" without an entry.
  std::string nick_of(const std::string& id) const;

  // Writes `line` through every link. A link whose write fails is closed and
  // its entry left unlinked (and otherwise unchanged). True when any failed.
  bool write_to_every_link(std::string_view line);
  // Writes `line` through one peer's link; kNoSuchPeer, kNoLinkToPeer, or the
  // write's error text (the link stays in the entry).
  std::expected<void, std::string> write_to(const std::string& id, std::string_view line);
  // Shuts every link down in both directions, then empties the table.
  void shut_down_and_clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, PeerEntry> entries_;  // guarded by mutex_
};

}  // namespace quorl::mesh
