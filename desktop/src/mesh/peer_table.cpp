/*
 * Keeps what is known of each peer by id, together with the writer of its link if it has one.
 * Discovery and hellos create or refresh entries; losing a link leaves the entry in place,
 * unlinked, until it is linked again, removed or pruned. One mutex guards entries and closed flag,
 * and a writer being dropped is taken out under it but closed or shut down only after its release.
 */
#include "mesh/peer_table.h"

#include <algorithm>

namespace quorl::mesh {

std::vector<Peer> PeerTable::peer_list() const {
  std::vector<Peer> peers;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_)
    if (entry.link) peers.push_back(Peer{.id = id, .nick = entry.nick, .chans = entry.chans});
  // std::string compares its bytes as unsigned values, shorter prefix first.
  std::stable_sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) { return a.nick < b.nick; });
  return peers;
}

bool PeerTable::upsert_discovered(const std::string& id, std::string nick, std::vector<std::string> chans,
                                  SocketAddress addr, SteadyTime now) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  // Creates the entry if the id is new; an existing one keeps its link.
  PeerEntry& entry = entries_[id];
  entry.nick = std::move(nick);
  entry.chans = std::move(chans);
  entry.last_seen = now;
  entry.addr = addr;
  // True tells the caller that this peer is known but has no link yet.
  return !entry.link;
}

bool PeerTable::upsert_hello(const std::string& id, std::string nick, std::vector<std::string> chans,
                             const Socket& connection, SteadyTime now) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  auto [it, created] = entries_.try_emplace(id);
  PeerEntry& entry = it->second;
  // Only a new entry takes the connection's remote address; one already stored, such as an address
  // from discovery, is kept.
  if (created) entry.addr = remote_address(connection).value_or(SocketAddress::unspecified_ipv4());
  entry.nick = std::move(nick);
  entry.chans = std::move(chans);
  entry.last_seen = now;
  // An existing link stays: a second connection for the same id refreshes nick, channels and
  // last_seen but gets no writer, and the result is still true.
  if (!entry.link) entry.link = LinkWriter::open(connection);
  return true;
}

void PeerTable::update_chans(const std::string& id, std::vector<std::string> chans, SteadyTime now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.chans = std::move(chans);
  it->second.last_seen = now;
}

void PeerTable::unlink_peer(const std::string& id) {
  std::shared_ptr<LinkWriter> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // Moving out leaves the entry's link null, so the peer counts as unlinked as soon as the lock
    // is released.
    if (it != entries_.end()) dropped = std::move(it->second.link);
  }
  if (dropped) dropped->close();
}

bool PeerTable::remove_peer(const std::string& id) {
  std::shared_ptr<LinkWriter> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    dropped = std::move(it->second.link);
    entries_.erase(it);
  }
  if (dropped) dropped->shut_down();
  return true;
}

// Linked peers stay however old their last_seen is. Ages are cut to whole seconds before
// comparing, so 29.9 s counts as 29. Returns whether anything was erased.
bool PeerTable::prune_peers(SteadyTime now) {
  std::lock_guard lock(mutex_);
  const auto stale = [now](const auto& item) {
    const PeerEntry& entry = item.second;
    return !entry.link &&
           std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_seen) >= kPeerPruneAge;
  };
  return std::erase_if(entries_, stale) > 0;
}

std::vector<std::pair<std::string, SocketAddress>> PeerTable::unlinked_peers() const {
  std::vector<std::pair<std::string, SocketAddress>> unlinked;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_)
    if (!entry.link) unlinked.emplace_back(id, entry.addr);
  return unlinked;
}

std::string PeerTable::nick_of(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  return it == entries_.end() ? std::string() : it->second.nick;
}

// The shared pointers keep each writer alive for the caller even if its peer is unlinked or
// removed meanwhile.
std::vector<std::pair<std::string, std::shared_ptr<LinkWriter>>> PeerTable::links() const {
  std::vector<std::pair<std::string, std::shared_ptr<LinkWriter>>> linked;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_)
    if (entry.link) linked.emplace_back(id, entry.link);
  return linked;
}

std::expected<std::shared_ptr<LinkWriter>, std::string> PeerTable::link_of(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::unexpected(std::string(kNoSuchPeer));
  if (!it->second.link) return std::unexpected(std::string(kNoLinkToPeer));
  return it->second.link;
}

bool PeerTable::unlink_if(const std::string& id, const std::shared_ptr<LinkWriter>& writer) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // A caller may hold a writer that has since been replaced; the comparison spares the newer
    // link, and of several callers reporting the same writer only one gets true.
    if (it == entries_.end() || it->second.link != writer) return false;
    it->second.link.reset();
  }
  writer->close();
  return true;
}

void PeerTable::close() {
  std::unordered_map<std::string, PeerEntry> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Setting the flag and emptying the table under one lock leaves no gap in which an upsert
    // could add an entry that is never shut down.
    dropped.swap(entries_);
  }
  for (auto& [id, entry] : dropped)
    if (entry.link) entry.link->shut_down();
}

}  // namespace quorl::mesh
