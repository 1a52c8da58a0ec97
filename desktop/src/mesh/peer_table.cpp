#include "mesh/peer_table.h"

#include <algorithm>

namespace quorl::mesh {

namespace {

// The table's handle of a link, with the bound on how long a write through it
// may block.
std::optional<Socket> table_handle_of(const Socket& connection) {
  auto handle = duplicate(connection);
  if (!handle || !set_send_timeout(*handle, kLinkWriteTimeout)) return std::nullopt;
  return std::move(*handle);
}

}  // namespace

std::vector<Peer> PeerTable::peer_list() const {
  std::vector<Peer> peers;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_)
    if (entry.link) peers.push_back(Peer{.id = id, .nick = entry.nick, .chans = entry.chans});
  // std::string compares its bytes as unsigned values, shorter prefix first.
  std::stable_sort(peers.begin(), peers.end(),
                   [](const Peer& a, const Peer& b) { return a.nick < b.nick; });
  return peers;
}

bool PeerTable::upsert_discovered(const std::string& id, std::string nick,
                                  std::vector<std::string> chans, SocketAddress addr,
                                  SteadyTime now) {
  std::lock_guard lock(mutex_);
  PeerEntry& entry = entries_[id];
  entry.nick = std::move(nick);
  entry.chans = std::move(chans);
  entry.last_seen = now;
  entry.addr = addr;
  return !entry.link;
}

void PeerTable::upsert_hello(const std::string& id, std::string nick,
                             std::vector<std::string> chans, const Socket& connection,
                             SteadyTime now) {
  std::lock_guard lock(mutex_);
  auto [it, created] = entries_.try_emplace(id);
  PeerEntry& entry = it->second;
  if (created) entry.addr = remote_address(connection).value_or(SocketAddress::unspecified_ipv4());
  entry.nick = std::move(nick);
  entry.chans = std::move(chans);
  entry.last_seen = now;
  if (!entry.link) entry.link = table_handle_of(connection);
}

void PeerTable::update_chans(const std::string& id, std::vector<std::string> chans,
                             SteadyTime now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.chans = std::move(chans);
  it->second.last_seen = now;
}

void PeerTable::unlink_peer(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.link.reset();
}

bool PeerTable::remove_peer(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  if (it->second.link) shutdown_both(*it->second.link);
  entries_.erase(it);
  return true;
}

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

bool PeerTable::write_to_every_link(std::string_view line) {
  bool any_failed = false;
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_) {
    if (!entry.link || write_all(*entry.link, line)) continue;
    entry.link.reset();
    any_failed = true;
  }
  return any_failed;
}

std::expected<void, std::string> PeerTable::write_to(const std::string& id,
                                                     std::string_view line) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::unexpected(std::string(kNoSuchPeer));
  if (!it->second.link) return std::unexpected(std::string(kNoLinkToPeer));
  return write_all(*it->second.link, line);
}

void PeerTable::shut_down_and_clear() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_)
    if (entry.link) shutdown_both(*entry.link);
  entries_.clear();
}

}  // namespace quorl::mesh
