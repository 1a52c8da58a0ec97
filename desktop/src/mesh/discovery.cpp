/*
 * Feeds the instance's peer table from DNS-SD events and keeps its own service announced. A
 * resolved service is reduced to a peer record, merged into the table and dialled if the table
 * asks for it; a removal takes the peer out again. The two loops share the Mesh and the responder
 * through shared_ptr, so both objects outlive whichever loop ends first. Both loops run until
 * mesh->stop, and the announce loop is the one that withdraws the service and shuts the responder
 * down.
 */
#include "mesh/discovery.h"

#include <cstring>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "framework/log.h"
#include "mesh/links.h"
#include "mesh/mesh.h"

namespace quorl::mesh {

namespace {

void warn(const std::string& text) {
  framework::logging::write(kMeshTarget, framework::logging::Level::Warn, text);
}

std::string joined_channels(const std::vector<std::string>& chans) {
  return fmt::format("{}", fmt::join(chans, ","));
}

// A missing key reads as an empty string, so callers cannot tell it from an empty value.
std::string property(const ResolvedService& service, const char* key) {
  auto it = service.properties.find(key);
  return it == service.properties.end() ? std::string() : it->second;
}

SocketAddress socket_address(const IpAddress& ip, std::uint16_t port) {
  if (ip.v6) {
    in6_addr v6{};
    std::memcpy(&v6, ip.bytes.data(), sizeof v6);
    return SocketAddress::ipv6(v6, port);
  }
  // The bytes are copied unchanged, so the first four of ip.bytes must already be in network
  // order.
  in_addr v4{};
  std::memcpy(&v4, ip.bytes.data(), sizeof v4);
  return SocketAddress::ipv4(v4, port);
}

// The channel names of a chans property: split at ",", empty pieces dropped.
std::vector<std::string> split_channels(std::string_view joined) {
  std::vector<std::string> chans;
  // For "a,,b" the pieces are [0,1), the empty [2,2), which is dropped, and [3,4); start then
  // becomes 5, past the size of 4, and the loop ends.
  for (std::size_t start = 0; start <= joined.size();) {
    std::size_t comma = joined.find(',', start);
    if (comma == std::string_view::npos) comma = joined.size();
    if (comma > start) chans.emplace_back(joined.substr(start, comma - start));
    start = comma + 1;
  }
  return chans;
}

}  // namespace

ServiceInfo service_of(const Mesh& mesh) {
  std::string chans = joined_channels(mesh.chans());
  std::string nick = current_nick(mesh);
  return ServiceInfo{.type = kServiceType,
                     .instance = mesh.id,
                     .host = mesh.id + ".local.",
                     .port = mesh.port,
                     .properties = {{"id", mesh.id}, {"nick", std::move(nick)}, {"chans", std::move(chans)}}};
}

// Failures are only logged; run_announce calls this again each period, which serves as the retry.
void register_service(const Mesh& mesh, MdnsResponder& responder) {
  auto service = make_service_info(service_of(mesh));
  if (!service) return warn("mesh: cannot build service info: " + service.error());
  if (auto registered = responder.register_service(*service); !registered)
    warn(fmt::format("mesh: cannot register {}: {}", kServiceType, registered.error()));
}

// "ab12._quorl._tcp.local." gives "ab12"; a name without a dot is returned whole, because substr
// accepts npos as its length.
std::string peer_id_of_service(std::string_view full_name) {
  return std::string(full_name.substr(0, full_name.find('.')));
}

std::optional<DiscoveredPeer> read_resolved_service(const ResolvedService& service, std::string_view own_id) {
  std::string id = property(service, "id");
  if (id.empty() || id == own_id || service.addresses.empty()) return std::nullopt;
  // front() relies on the emptiness check above. With addresses v6 A, v4 B, v4 C the loop settles
  // on B.
  const IpAddress* chosen = &service.addresses.front();
  for (const IpAddress& ip : service.addresses) {
    if (!ip.v6) {
      chosen = &ip;
      break;
    }
  }
  return DiscoveredPeer{.id = std::move(id),
                        .nick = property(service, "nick"),
                        .chans = split_channels(property(service, "chans")),
                        .addr = socket_address(*chosen, service.port)};
}

void handle_resolved(const std::shared_ptr<Mesh>& mesh, const ResolvedService& service) {
  auto peer = read_resolved_service(service, mesh->id);
  if (!peer) return;
  // The table is updated and the page told before dialling; the result decides only the dial, so
  // the peer list is emitted for every accepted service.
  const bool dial = mesh->peers.upsert_discovered(peer->id, peer->nick, peer->chans, peer->addr);
  emit_peers(*mesh);
  if (dial) dial_peer(mesh, peer->id, peer->addr);
}

void handle_removed(Mesh& mesh, const RemovedService& service) {
  // This id comes from the instance name, while handle_resolved stores the TXT "id". They match
  // because service_of uses mesh.id for both.
  if (mesh.peers.remove_peer(peer_id_of_service(service.full_name))) emit_peers(mesh);
}

void run_announce(std::shared_ptr<Mesh> mesh, std::shared_ptr<MdnsResponder> responder) {
  while (!mesh->stop) {
    // Waiting comes first since mesh_start has already registered the service.
    if (mesh->stop.wait_for(kAnnouncePeriod)) break;
    register_service(*mesh, *responder);
    if (mesh->peers.prune_peers()) emit_peers(*mesh);
  }
  // Withdrawal needs a working responder, so it precedes shutdown.
  responder->unregister(mesh->id + "." + kServiceType);
  responder->shutdown();
}

void run_browse(std::shared_ptr<Mesh> mesh, std::shared_ptr<MdnsResponder> responder) {
  auto events = responder->browse(kServiceType);
  if (!events) return warn("mesh: cannot browse: " + events.error());
  int empty_polls = 0;
  while (!mesh->stop) {
    const auto deadline = std::chrono::steady_clock::now() + kBrowseWait;
    auto event = (*events)->next(deadline);
    if (!event) {
      // A closed channel answers at once; wait out the poll all the same so
      // that a responder that has gone does not make this loop spin.
      if ((*events)->closed()) std::this_thread::sleep_until(deadline);
      // Fifteen empty waits continue here and the sixteenth falls through, about 8 seconds at 500
      // ms each.
      if (++empty_polls <= kEmptyPollLimit) continue;
      responder->stop_browse(kServiceType);
      // If renewal fails, the old channel stays in use until the next run of empty waits.
      if (auto renewed = responder->browse(kServiceType)) *events = std::move(*renewed);
      for (auto& [id, addr] : mesh->peers.unlinked_peers()) dial_peer(mesh, id, addr);
      empty_polls = 0;
      continue;
    }
    if (const auto* resolved = std::get_if<ResolvedService>(&*event)) handle_resolved(mesh, *resolved);
    if (const auto* removed = std::get_if<RemovedService>(&*event)) handle_removed(*mesh, *removed);
    // Any event restarts the count, even one of neither kind above.
    empty_polls = 0;
  }
}

}  // namespace quorl::mesh
