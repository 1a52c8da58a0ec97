// Nearby discovery over mDNS / DNS-SD.
//
// Each instance announces one service of type kServiceType: instance name =
// its peer id, host = id + ".local.", port = its link listener's, TXT
// properties id, nick and chans (the channel names joined with ","). The
// announce thread renews it every kAnnouncePeriod with the current nick and
// channels and prunes the peer table; at stop it withdraws the service and
// shuts the responder down. The browse thread feeds the peer table from
// resolved services (dialling peers without a link) and removed services,
// and after kEmptyPollLimit empty waits of kBrowseWait in a row renews the
// browse and dials every unlinked peer again.
//
// Failures are logged at Warn on the mesh target: "mesh: cannot build service
// info: …", "mesh: cannot register _quorl._tcp.local.: …", "mesh: cannot
// browse: …".
//
// Threads: register_service runs on the main thread (mesh_start) and on the
// announce thread; run_announce and run_browse are the bodies of the detached
// threads "mesh-announce" and "mesh-browse". Each takes the instance's locks
// one at a time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/mdns_responder.h"
#include "mesh/mesh.h"

namespace quorl::mesh {

inline constexpr const char* kServiceType = "_quorl._tcp.local.";
inline constexpr std::chrono::seconds kAnnouncePeriod{5};
inline constexpr std::chrono::milliseconds kBrowseWait{500};
inline constexpr int kEmptyPollLimit = 15;  // the 16th empty wait in a row renews the browse

// A peer as its resolved service describes it.
struct DiscoveredPeer {
  std::string id;
  std::string nick;
  std::vector<std::string> chans;
  SocketAddress addr;
  bool operator==(const DiscoveredPeer&) const = default;
};

// The service this instance announces, with the current nick and channels.
ServiceInfo service_of(const Mesh& mesh);
void register_service(const Mesh& mesh, MdnsResponder& responder);

// nullopt for a service to skip: no id, the own id, or no address. The address
// is the first IPv4 one, else the first one as IPv6 without scope.
std::optional<DiscoveredPeer> read_resolved_service(const ResolvedService& service, std::string_view own_id);
// The peer id of a removed service: its full name up to the first ".".
std::string peer_id_of_service(std::string_view full_name);

// Table updates and events for one browse event (resolved services are dialled
// when the peer has no link).
void handle_resolved(const std::shared_ptr<Mesh>& mesh, const ResolvedService& service);
void handle_removed(Mesh& mesh, const RemovedService& service);

void run_announce(std::shared_ptr<Mesh> mesh, std::shared_ptr<MdnsResponder> responder);
void run_browse(std::shared_ptr<Mesh> mesh, std::shared_ptr<MdnsResponder> responder);

}  // namespace quorl::mesh
