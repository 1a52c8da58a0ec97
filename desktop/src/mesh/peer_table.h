// The peer table: what this client knows of every other nearby client, keyed
// by peer id (compared byte for byte), and the table's own writer of each
// peer's link.
//
// Every operation takes the table's mutex for its whole run and takes no other
// lock under it; none emits an event. Callers emit mesh:peers after the call
// returns (peer_list takes the mutex again). Lines to peers go out through the
// table's writers only (LinkWriter), which never make their caller wait on a
// peer: the table hands writers out under its mutex, and callers write through
// them after releasing it; the table closes or shuts down a writer it lets go
// of after releasing its mutex too, so a writer's lock is never taken under
// the table's.
//
// close() is the end of the table's instance: it shuts every link down and
// empties the table, and from then on the table takes no entry and no link. The
// check and the insert are one step under the mutex, so nothing that races the
// stop (a hi, a resolved service) can put an entry into a closed table.
//
// "now" is the monotonic clock; the parameter exists so callers can pass the
// time they want judged (tests pass fixed points).
//
// Thread-safety: thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mesh/link_writer.h"
#include "mesh/records.h"
#include "mesh/socket.h"

namespace quorl::mesh {

using SteadyTime = std::chrono::steady_clock::time_point;

// An unlinked peer is removed by prune_peers once it was last seen this long ago.
inline constexpr std::chrono::seconds kPeerPruneAge{16};

inline constexpr const char* kNoSuchPeer = "no such peer";

struct PeerEntry {
  std::string nick;
  std::vector<std::string> chans;
  SteadyTime last_seen;
  SocketAddress addr;                // where a dial to the peer goes
  std::shared_ptr<LinkWriter> link;  // the table's writer of the link; null: not linked
};

class PeerTable {
 public:
  // The linked peers, stably sorted by nick in byte order.
  std::vector<Peer> peer_list() const;

  // Refreshes or creates the entry; the link is left alone. True when the
  // peer has no link and should be dialled (never once the table is closed).
  bool upsert_discovered(const std::string& id, std::string nick, std::vector<std::string> chans,
                         SocketAddress addr, SteadyTime now = std::chrono::steady_clock::now());
  // For a hi frame on `connection`: a new entry takes the connection's remote
  // address (0.0.0.0:0 when it cannot be read); nick and chans are replaced.
  // An entry without link takes a writer of its own duplicate of the
  // connection (it stays unlinked when duplicating fails); one with a link
  // keeps it. False, and nothing changed, once the table is closed.
  bool upsert_hello(const std::string& id, std::string nick, std::vector<std::string> chans,
                    const Socket& connection, SteadyTime now = std::chrono::steady_clock::now());
  // For a chans frame: replaces an existing entry's channels; creates nothing.
  void update_chans(const std::string& id, std::vector<std::string> chans,
                    SteadyTime now = std::chrono::steady_clock::now());
  // Closes the entry's link writer, whichever connection it belonged to.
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

  // The writers of every linked peer, with their ids.
  std::vector<std::pair<std::string, std::shared_ptr<LinkWriter>>> links() const;
  // The writer of one peer's link; kNoSuchPeer, or kNoLinkToPeer when the
  // entry has none.
  std::expected<std::shared_ptr<LinkWriter>, std::string> link_of(const std::string& id) const;
  // Takes the entry's link, when it is still `writer`, and closes it. True
  // when it did (the peer is unlinked now).
  bool unlink_if(const std::string& id, const std::shared_ptr<LinkWriter>& writer);
  // Shuts every link down in both directions and empties the table for good.
  void close();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, PeerEntry> entries_;  // guarded by mutex_
  bool closed_ = false;                                 // guarded by mutex_
};

}  // namespace quorl::mesh
