// The peer table: its rules, the order of linked peers, the table's link
// writers and its close.
#include <gtest/gtest.h>

#include "mesh/peer_table.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using testing::PeerEnd;
using testing::socket_pair;
using testing::tcp_pair;

// Checks how a peer table entry gains and loses its link. Discovery creates or refreshes an entry
// and its address, a hello gives it a link writer, unlinking empties that slot but keeps the
// entry, and removal drops the entry itself. The tests read the state back through the lists of
// linked and unlinked peers and the error from asking for a link, and use the far ends of socket
// pairs to see what became of the connection.
const SocketAddress kSomewhere = *SocketAddress::parse("192.0.2.7", 4000);
const SocketAddress kElsewhere = *SocketAddress::parse("192.0.2.8", 5000);

std::vector<std::string> nicks(const std::vector<Peer>& peers) {
  std::vector<std::string> out;
  for (const auto& peer : peers) out.push_back(peer.nick);
  return out;
}

// A table whose peers are linked through socket pairs; the test keeps the
// link ends (`links`) and the far ends (`far`).
struct LinkedTable {
  PeerTable table;
  std::vector<Socket> links;
  std::vector<Socket> far;

  void link(const std::string& id, const std::string& nick, std::vector<std::string> chans = {}) {
    auto [near, other] = socket_pair();
    table.upsert_hello(id, nick, std::move(chans), near);
    links.push_back(std::move(near));
    far.push_back(std::move(other));
  }
};

TEST(MeshPeerTable, ListsLinkedPeersSortedByNickInByteOrder) {
  LinkedTable t;
  for (const char* nick : {"bob", "\xC3\x89mile", "alice", "abc", "Alice", "ab", "zed"})
    t.link(std::string("id-") + nick, nick);
  // This nick would sort between "Alice" and "ab", so its absence below shows that only linked
  // peers are listed. In the expected order capitals (0x41) precede small letters (0x61), "ab"
  // precedes the longer "abc", and the accented nick comes last because its first byte is 0xC3.
  t.table.upsert_discovered("unlinked", "aaa", {}, kSomewhere);
  EXPECT_EQ(nicks(t.table.peer_list()),
            (std::vector<std::string>{"Alice", "ab", "abc", "alice", "bob", "zed", "\xC3\x89mile"}));
}

TEST(MeshPeerTable, ListsPeersWithEqualNicksBoth) {
  LinkedTable t;
  t.link("p1", "sam", {"x"});
  t.link("p2", "sam", {"y"});
  auto peers = t.table.peer_list();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_NE(peers[0].id, peers[1].id);
  // Nothing here fixes the order of equal nicks, so the entries are told apart by id, not by
  // position.
  for (const auto& peer : peers) EXPECT_EQ(peer.chans, std::vector<std::string>{peer.id == "p1" ? "x" : "y"});
}

TEST(MeshPeerTable, PrunesUnlinkedPeersAfterSixteenWholeSeconds) {
  LinkedTable t;
  const SteadyTime start{};
  t.table.upsert_discovered("stale", "s", {}, kSomewhere, start);
  t.table.upsert_discovered("fresh", "f", {}, kSomewhere, start + 1s);
  auto [near, other] = socket_pair();
  t.table.upsert_hello("linked", "l", {}, near, start);

  // Age counts in whole seconds: 15.9 s is 15, still under the limit. At 16 s "stale" has reached
  // it, while "fresh", seen one second later, is at 15 and stays.
  EXPECT_FALSE(t.table.prune_peers(start + 15900ms));
  EXPECT_EQ(t.table.unlinked_peers().size(), 2u);
  EXPECT_TRUE(t.table.prune_peers(start + 16s));
  auto left = t.table.unlinked_peers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first, "fresh");
  // A linked peer stays however long discovery has not seen it.
  EXPECT_TRUE(t.table.prune_peers(start + 1h));
  EXPECT_EQ(nicks(t.table.peer_list()), std::vector<std::string>{"l"});
  // The answer tells whether an entry went: the call at 1 h dropped "fresh", and this one finds
  // only the linked peer.
  EXPECT_FALSE(t.table.prune_peers(start + 2h));
}

TEST(MeshPeerTable, DiscoveryRefreshesEntriesAndAsksForDialsOfUnlinkedPeers) {
  PeerTable table;
  EXPECT_TRUE(table.upsert_discovered("p", "ann", {"a"}, kSomewhere));
  EXPECT_TRUE(table.upsert_discovered("p", "anne", {"b"}, kElsewhere));
  EXPECT_EQ(table.unlinked_peers(), (std::vector<std::pair<std::string, SocketAddress>>{{"p", kElsewhere}}));

  auto [near, other] = socket_pair();
  table.upsert_hello("p", "ann", {}, near);
  EXPECT_FALSE(table.upsert_discovered("p", "bea", {"c"}, kSomewhere));  // linked: no dial
  // Although no dial is wanted, the nick and chans from discovery still replace those from the
  // hello.
  EXPECT_EQ(table.peer_list(), (std::vector<Peer>{{"p", "bea", {"c"}}}));
  table.unlink_peer("p");
  // The resolved service replaced the address although the peer was linked.
  EXPECT_EQ(table.unlinked_peers(), (std::vector<std::pair<std::string, SocketAddress>>{{"p", kSomewhere}}));
}

TEST(MeshPeerTable, HelloTakesTheRemoteAddressOnlyWhenItCreatesTheEntry) {
  PeerTable table;
  auto [dialled, accepted] = tcp_pair();
  table.upsert_hello("tcp", "t", {}, accepted);
  // The address shows in the list of unlinked peers, not in `Peer`, so the link has to go before
  // it can be checked.
  table.unlink_peer("tcp");
  EXPECT_EQ(table.unlinked_peers()[0].second, remote_address(accepted));

  auto [near, other] = socket_pair();  // no IPv4 or IPv6 remote address
  table.upsert_hello("unix", "u", {}, near);
  table.upsert_discovered("known", "k", {}, kSomewhere);
  // Discovery made this entry first, so the hello must leave its address alone; taking it from
  // this socket would give the unspecified address that "unix" ends up with.
  table.upsert_hello("known", "k", {}, near);
  table.unlink_peer("unix");
  table.unlink_peer("known");
  for (const auto& [id, addr] : table.unlinked_peers()) {
    if (id == "unix") {
      EXPECT_EQ(addr.text(), "0.0.0.0:0");
    }
    if (id == "known") {
      EXPECT_EQ(addr, kSomewhere);
    }
  }
}

TEST(MeshPeerTable, SecondConnectionRefreshesButFirstKeepsTheSlot) {
  PeerTable table;
  auto [first, first_far] = socket_pair();
  auto [second, second_far] = socket_pair();
  table.upsert_hello("p", "ann", {"a"}, first);
  table.upsert_hello("p", "anne", {"b"}, second);
  EXPECT_EQ(table.peer_list(), (std::vector<Peer>{{"p", "anne", {"b"}}}));

  // The second hello changed the nick and chans, but the writer still belongs to the first
  // connection, so the line arrives at `first_far`. `PeerEnd` reads with a 5 s limit, so a line
  // sent elsewhere fails the test instead of hanging it.
  ASSERT_TRUE((*table.link_of("p"))->write(std::make_shared<const std::string>("line\n"), nullptr));
  PeerEnd first_end(std::move(first_far));
  EXPECT_EQ(first_end.read_line(), "line");

  // The end of either connection empties the slot.
  table.unlink_peer("p");
  EXPECT_TRUE(table.peer_list().empty());
  // The entry survives without a link, hence this error and not `kNoSuchPeer`.
  EXPECT_EQ(table.link_of("p").error(), kNoLinkToPeer);
}

TEST(MeshPeerTable, ChansFrameChangesOnlyAnExistingEntry) {
  PeerTable table;
  table.update_chans("ghost", {"x"});
  // An entry made by the frame would have no link, so it would turn up in this list.
  EXPECT_TRUE(table.unlinked_peers().empty());
  auto [near, other] = socket_pair();
  table.upsert_hello("p", "ann", {"a"}, near);
  table.update_chans("p", {"b", "c"});
  EXPECT_EQ(table.peer_list(), (std::vector<Peer>{{"p", "ann", {"b", "c"}}}));
}

TEST(MeshPeerTable, RemovingAPeerEndsItsConnectionForEveryHandle) {
  PeerTable table;
  auto [near, other] = socket_pair();
  table.upsert_hello("p", "ann", {}, near);
  EXPECT_FALSE(table.remove_peer("ghost"));
  EXPECT_TRUE(table.remove_peer("p"));
  EXPECT_EQ(table.link_of("p").error(), kNoSuchPeer);
  PeerEnd far(std::move(other));
  // The test still holds `near` open, so closing another descriptor of the same socket could not
  // produce this end; the connection itself has to be shut down.
  EXPECT_TRUE(far.sees_end());
  char byte;
  EXPECT_EQ(::recv(near.fd(), &byte, 1, 0), 0);  // the link's own handle sees the end too
}

TEST(MeshPeerTable, HandsOutAPeersLinkOrSaysWhyNot) {
  PeerTable table;
  EXPECT_EQ(table.link_of("p").error(), kNoSuchPeer);
  table.upsert_discovered("a1b2c3d4e5f6", "ann", {}, kSomewhere);
  EXPECT_EQ(table.link_of("A1B2C3D4E5F6").error(), kNoSuchPeer);
  EXPECT_EQ(table.link_of("a1b2c3d4e5f6").error(), kNoLinkToPeer);
  EXPECT_TRUE(table.links().empty());

  auto [near, other] = socket_pair();
  table.upsert_hello("a1b2c3d4e5f6", "ann", {}, near);
  auto link = table.link_of("a1b2c3d4e5f6");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(table.links(),
            (std::vector<std::pair<std::string, std::shared_ptr<LinkWriter>>>{{"a1b2c3d4e5f6", *link}}));

  // Only the writer that the entry still holds is taken from it.
  EXPECT_FALSE(table.unlink_if("a1b2c3d4e5f6", LinkWriter::open(near)));
  EXPECT_TRUE(table.unlink_if("a1b2c3d4e5f6", *link));
  EXPECT_FALSE(table.unlink_if("a1b2c3d4e5f6", *link));
  EXPECT_EQ(table.link_of("a1b2c3d4e5f6").error(), kNoLinkToPeer);
  // A caller may keep a writer after the table has let it go; its writes must then be refused with
  // the same error.
  EXPECT_EQ((*link)->write(std::make_shared<const std::string>("x\n"), nullptr).error(), kNoLinkToPeer);
}

TEST(MeshPeerTable, CloseShutsEveryLinkDownAndTakesNothingAfterwards) {
  LinkedTable t;
  t.link("p1", "a");
  t.link("p2", "b");
  t.table.upsert_discovered("p3", "c", {}, kSomewhere);
  t.table.close();
  // A linked entry would show in this list and an unlinked one in the next, so both must be empty.
  EXPECT_TRUE(t.table.peer_list().empty());
  EXPECT_TRUE(t.table.unlinked_peers().empty());
  for (auto& far : t.far) EXPECT_TRUE(PeerEnd(std::move(far)).sees_end());

  auto [near, other] = socket_pair();
  EXPECT_FALSE(t.table.upsert_hello("p4", "d", {}, near));
  EXPECT_FALSE(t.table.upsert_discovered("p5", "e", {}, kSomewhere));  // no dial either
  t.table.update_chans("p1", {"x"});
  EXPECT_TRUE(t.table.peer_list().empty());
  EXPECT_TRUE(t.table.unlinked_peers().empty());
  // The connection whose hi came too late is not the table's to shut down.
  ASSERT_TRUE(write_all(near, "still open\n").has_value());
  EXPECT_EQ(PeerEnd(std::move(other)).read_line(), "still open");
}

}  // namespace
}  // namespace quorl::mesh
