// What discovery announces and what it takes from resolved and removed
// services (the responder itself runs only in the network-namespace tests).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <thread>

#include "mesh/discovery.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using testing::EventRecorder;
using testing::listen_loopback;
using testing::PeerEnd;

// These tests feed hand-built services to the discovery functions and compare what comes back,
// what events go out and who gets dialled. The early ones are pure: a Mesh goes in and its
// announcement comes out, or resolved properties and addresses become a DiscoveredPeer or nothing.
// The last two hand a service to handle_resolved while the test listens on a loopback port as the
// announced peer, so the table entry, the mesh:peers event and the dial follow from one call.
constexpr const char* kOwnId = "a1b2c3d4e5f6";

// A colon in the text selects IPv6. The flag has to be set before inet_pton, which takes its
// family from it and fills 4 bytes for IPv4 or 16 for IPv6.
IpAddress ip(const char* text) {
  IpAddress address;
  address.v6 = std::string_view(text).find(':') != std::string_view::npos;
  inet_pton(address.v6 ? AF_INET6 : AF_INET, text, address.bytes.data());
  return address;
}

ResolvedService service(std::map<std::string, std::string> properties, std::vector<IpAddress> addresses,
                        std::uint16_t port = 4000) {
  // The full name is the same for every service built here, so the ids the tests expect can only
  // come from the "id" property.
  return ResolvedService{.full_name = "x._quorl._tcp.local.",
                         .properties = std::move(properties),
                         .addresses = std::move(addresses),
                         .port = port};
}

TEST(MeshDiscovery, AnnouncesIdNickAndJoinedChannels) {
  Mesh mesh(nullptr, kOwnId, "ann", 4321);
  // The empty name in the middle shows that joining drops nothing: three channels give two commas,
  // "lobby,,dev".
  mesh.set_chans({"lobby", "", "dev"});
  ServiceInfo info = service_of(mesh);
  EXPECT_EQ(info.type, "_quorl._tcp.local.");
  EXPECT_EQ(info.instance, kOwnId);
  EXPECT_EQ(info.host, "a1b2c3d4e5f6.local.");
  EXPECT_EQ(info.full_name(), "a1b2c3d4e5f6._quorl._tcp.local.");
  EXPECT_EQ(info.port, 4321);
  // A vector of pairs also compares the order, which the lookup by index below relies on.
  EXPECT_EQ(info.properties, (std::vector<std::pair<std::string, std::string>>{
                                 {"id", kOwnId}, {"nick", "ann"}, {"chans", "lobby,,dev"}}));
  // Without channels the "chans" property is still announced, with an empty value.
  EXPECT_EQ(service_of(Mesh(nullptr, kOwnId, "", 1)).properties[2].second, "");
}

TEST(MeshDiscovery, ReadsResolvedServicesOrSkipsThem) {
  struct Case {
    const char* what;
    ResolvedService service;
    std::optional<DiscoveredPeer> expected;
  };
  // Port 4000 is the default port of service(), so a row that expects this address also checks
  // that the service's port is carried over.
  const SocketAddress v4 = *SocketAddress::parse("192.0.2.11", 4000);
  // Rows expecting nullopt are services to skip. The order matters, as the text check after the
  // loop picks the IPv6 row by its index, 8.
  const Case cases[] = {
      {"full", service({{"id", "b2"}, {"nick", "bea"}, {"chans", "x,y"}}, {ip("192.0.2.11")}),
       DiscoveredPeer{"b2", "bea", {"x", "y"}, v4}},
      {"own service", service({{"id", kOwnId}, {"nick", "me"}}, {ip("192.0.2.11")}), std::nullopt},
      {"empty id", service({{"id", ""}, {"nick", "bea"}}, {ip("192.0.2.11")}), std::nullopt},
      {"no id", service({{"nick", "bea"}}, {ip("192.0.2.11")}), std::nullopt},
      {"no address", service({{"id", "b2"}}, {}), std::nullopt},
      {"no nick, odd commas", service({{"id", "b2"}, {"chans", ",x,,y,"}}, {ip("192.0.2.11")}),
       DiscoveredPeer{"b2", "", {"x", "y"}, v4}},
      {"spaces kept", service({{"id", "b2"}, {"chans", " x , y"}}, {ip("192.0.2.11")}),
       DiscoveredPeer{"b2", "", {" x ", " y"}, v4}},
      {"IPv4 preferred", service({{"id", "b2"}}, {ip("fe80::1"), ip("192.0.2.11"), ip("192.0.2.12")}),
       DiscoveredPeer{"b2", "", {}, v4}},
      {"IPv6 only, no scope", service({{"id", "b2"}}, {ip("fe80::1"), ip("2001:db8::1")}),
       DiscoveredPeer{"b2", "", {}, *SocketAddress::parse("fe80::1", 4000)}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_resolved_service(c.service, kOwnId), c.expected) << c.what;
  EXPECT_EQ(read_resolved_service(cases[8].service, kOwnId)->addr.text(), "[fe80::1]:4000");
}

TEST(MeshDiscovery, RemovedServiceNamesThePeerByItsFirstLabel) {
  // The id is what stands before the first dot; a name without a dot is taken whole, and an empty
  // one stays empty.
  EXPECT_EQ(peer_id_of_service("b2c3d4e5f6a1._quorl._tcp.local."), "b2c3d4e5f6a1");
  EXPECT_EQ(peer_id_of_service("no-dots"), "no-dots");
  EXPECT_EQ(peer_id_of_service(""), "");
}

// Follows one peer from its announcement to its withdrawal. The mesh:peers counts are cumulative:
// 1 after the first resolve, 2 after the peer's hi, 3 after the refresh and 5 after the removal.
TEST(MeshDiscovery, ResolvedServiceFillsTheTableEmitsAndDialsUnlinkedPeers) {
  auto events = EventRecorder::create();
  auto mesh = std::make_shared<Mesh>(events->sink(), kOwnId, "me", 0);
  Socket listener = listen_loopback();
  const std::uint16_t port = *local_port(listener);

  // The address can be dialled, so only the id can be the reason for the skip.
  handle_resolved(mesh, service({{"id", kOwnId}}, {ip("127.0.0.1")}, port));
  EXPECT_EQ(events->total(), 0u);  // skipped before the table

  handle_resolved(mesh, service({{"id", "b2"}, {"nick", "bea"}}, {ip("127.0.0.1")}, port));
  // The event goes out before the call returns. Its list is empty because b2 is in the table but
  // has no link yet.
  EXPECT_EQ(events->payloads("mesh:peers"), std::vector<Json>{Json::array()});
  PeerEnd dialled(*accept_connection(listener));
  EXPECT_EQ(dialled.read_line(), R"({"t":"hi","d":{"id":"a1b2c3d4e5f6","nick":"me","chans":[]}})");
  dialled.send(R"({"t":"hi","d":{"id":"b2","nick":"bea","chans":[]}})"
               "\n");
  // The second event shows that b2's hi was handled. Without this wait the next resolve could
  // still find b2 unlinked and dial it again.
  ASSERT_TRUE(events->wait_for("mesh:peers", 2));

  // Linked now: refreshed, emitted again, not dialled.
  handle_resolved(mesh, service({{"id", "b2"}, {"nick", "bea"}}, {ip("127.0.0.1")}, port));
  EXPECT_EQ(events->count("mesh:peers"), 3u);
  ::fcntl(listener.fd(), F_SETFL, O_NONBLOCK);
  // Gives an unwanted dial time to arrive. The listener no longer blocks by now, so the accept
  // below answers at once instead of waiting for a connection that should not come.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(accept_connection(listener).has_value());

  // Withdrawn: the entry goes and its link is shut down.
  handle_removed(*mesh, RemovedService{"_quorl._tcp.local.", "b2._quorl._tcp.local."});
  EXPECT_TRUE(dialled.sees_end());
  handle_removed(*mesh, RemovedService{"_quorl._tcp.local.", "b2._quorl._tcp.local."});
  ASSERT_TRUE(events->wait_for("mesh:peers", 5));  // removal, then the link's end
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events->count("mesh:peers"), 5u);  // nothing for the second removal
  mesh->shut_down();
}

// With no IPv4 address the first address is dialled as IPv6, without scope.
TEST(MeshDiscovery, ServiceWithOnlyIpv6AddressesIsDialledOverIpv6) {
  auto events = EventRecorder::create();
  auto mesh = std::make_shared<Mesh>(events->sink(), kOwnId, "me", 0);
  Socket listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the system choose a free port, which local_port reads back for the announcement.
  const SocketAddress any_port = *SocketAddress::parse("::1", 0);
  ASSERT_EQ(::bind(listener.fd(), any_port.data(), any_port.size()), 0);
  ASSERT_EQ(::listen(listener.fd(), 4), 0);

  // The order of the addresses counts: the first one is dialled, and only ::1 leads to this
  // listener.
  handle_resolved(
      mesh, service({{"id", "b2"}, {"nick", "bea"}}, {ip("::1"), ip("fe80::1")}, *local_port(listener)));
  auto dialled = accept_connection(listener);
  ASSERT_TRUE(dialled) << dialled.error();
  // Only the five characters of "[::1]" are compared, since the port behind them is the dialling
  // side's own and differs from run to run.
  EXPECT_EQ(remote_address(*dialled)->text().substr(0, 5), "[::1]");
  PeerEnd peer(std::move(*dialled));
  EXPECT_EQ(peer.read_line(), R"({"t":"hi","d":{"id":"a1b2c3d4e5f6","nick":"me","chans":[]}})");
  mesh->shut_down();
}

}  // namespace
}  // namespace quorl::mesh
