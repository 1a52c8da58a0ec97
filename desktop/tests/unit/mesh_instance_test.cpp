// The nearby instance's shared operations: peer ids, broadcasts, lines to one
// peer, its events around a shutdown, and the time a message carries.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "mesh/mesh.h"
#include "mesh/message_time.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono;
using testing::EventRecorder;
using testing::PeerEnd;
using testing::socket_pair;

// Exercises the Mesh operations without a network: LinkedMesh puts peers straight into the table
// over socket pairs, the test reads or closes the far ends, and an EventRecorder keeps what the
// instance emits. Closing a far end is how a test makes the next write to that peer fail, after
// which the table and the recorded events show the unlinking. The remaining tests cover the id
// generator, the StopFlag that lets a shutdown wait for running actions, and the text form of
// message times.
TEST(MeshInstance, PeerIdsAreTwelveLowerCaseHexDigitsAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_peer_id();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{12}"))) << id;
    seen.insert(id);
  }
  // Twelve hex digits allow 16^12, about 2.8e14, ids. If they are drawn evenly, a repeat among 200
  // has a chance of roughly 7e-11, so a failure here points at the generator.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(MeshInstance, KeepsItsNickAndReplacesItsChannelsWhole) {
  Mesh mesh(nullptr, "a1b2c3d4e5f6", "", 4000);
  EXPECT_EQ(current_nick(mesh), "");
  EXPECT_TRUE(mesh.chans().empty());
  // Order, the duplicate "b" and the empty name must all survive: the list is neither sorted nor
  // made unique.
  mesh.set_chans({"b", "a", "b", ""});
  EXPECT_EQ(mesh.chans(), (std::vector<std::string>{"b", "a", "b", ""}));
}

// An instance with linked peers whose far ends the test holds.
struct LinkedMesh {
  // Must be declared before mesh, whose initializer calls events->sink().
  std::shared_ptr<EventRecorder> events = EventRecorder::create();
  Mesh mesh{events->sink(), "a1b2c3d4e5f6", "me", 4000};
  std::vector<Socket> links;
  // Indexed in the order of the link() calls, like links: after linking "good", "bad1" and "bad2",
  // far[1] belongs to "bad1".
  std::vector<Socket> far;

  // Enters a peer as if its hi had been read, without a greeting on the socket and without an
  // event.
  void link(const std::string& id, const std::string& nick) {
    auto [near, other] = socket_pair();
    // Has to come before near is moved into links, or the table would be given an emptied socket.
    mesh.peers.upsert_hello(id, nick, {}, near);
    links.push_back(std::move(near));
    far.push_back(std::move(other));
  }
};

TEST(MeshBroadcast, TwoFailedWritesUnlinkBothAndEmitPeersOnce) {
  LinkedMesh m;
  m.link("good", "gus");
  m.link("bad1", "bea");
  m.link("bad2", "bo");
  // Assigning an empty Socket closes the far end, so the next write to this peer fails.
  m.far[1] = Socket(-1);
  m.far[2] = Socket(-1);
  const NearbyFrame frame{NearbyFrame::Chans{"a1b2c3d4e5f6", {"lobby"}}};
  broadcast_frame(m.mesh, frame);

  auto emitted = m.events->payloads("mesh:peers");
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], framework::Json::parse(R"([{"id":"good","nick":"gus","chans":[]}])"));
  EXPECT_EQ(m.events->total(), 1u);
  // Both failed peers are still known, while "good" keeps its link and is not counted.
  EXPECT_EQ(m.mesh.peers.unlinked_peers().size(), 2u);  // entries stay, without links
  PeerEnd good(std::move(m.far[0]));
  std::string line = frame_line(frame);
  // frame_line ends in a line feed, which read_line strips from what it returns.
  line.pop_back();
  EXPECT_EQ(good.read_line(), line);
}

TEST(MeshBroadcast, EmitsNothingWhenEveryWriteSucceedsOrNoPeerIsLinked) {
  LinkedMesh m;
  broadcast_frame(m.mesh, {NearbyFrame::Chans{"a1b2c3d4e5f6", {}}});
  m.link("p", "pat");
  // A discovered peer has an entry but no link, so the broadcast passes it over without counting
  // it as a failure.
  m.mesh.peers.upsert_discovered("q", "quin", {}, SocketAddress::unspecified_ipv4());
  broadcast_frame(m.mesh, {NearbyFrame::Chans{"a1b2c3d4e5f6", {}}});
  EXPECT_EQ(m.events->total(), 0u);
  PeerEnd far(std::move(m.far[0]));
  EXPECT_EQ(far.read_line(), R"({"t":"chans","d":{"id":"a1b2c3d4e5f6","chans":[]}})");
}

TEST(MeshSendToPeer, AnswersAtOnceWhenTheLineGoesOutOrCannot) {
  LinkedMesh m;
  m.link("p", "pat");
  m.mesh.peers.upsert_discovered("q", "quin", {}, SocketAddress::unspecified_ipv4());
  struct Case {
    const char* id;
    std::expected<void, std::string> outcome;
  };
  // "P" differs from the linked "p" only in case and is unknown: ids are compared exactly. "q" is
  // known but has no link, which is a different error.
  const Case cases[] = {{"p", {}},
                        {"P", std::unexpected(std::string(kNoSuchPeer))},
                        {"q", std::unexpected(std::string(kNoLinkToPeer))}};
  for (const auto& c : cases) {
    // Stays empty if the callback has not run by the time send_to_peer returns, so the comparison
    // below also proves that the answer came at once.
    std::optional<std::expected<void, std::string>> answered;
    send_to_peer(m.mesh, c.id, std::make_shared<const std::string>("line\n"),
                 [&](std::expected<void, std::string> outcome) { answered = outcome; });
    EXPECT_EQ(answered, c.outcome) << c.id;
  }
  EXPECT_EQ(PeerEnd(std::move(m.far[0])).read_line(), "line");
  EXPECT_EQ(m.events->total(), 0u);
}

// After a failed write nothing more may follow on that connection: the peer
// loses its link at once, and mesh:peers goes out.
TEST(MeshSendToPeer, AFailedWriteUnlinksThePeer) {
  LinkedMesh m;
  m.link("p", "pat");
  m.far[0] = Socket(-1);
  EXPECT_EQ(testing::send_line(m.mesh, "p", "line\n"),
            std::unexpected(std::string("Broken pipe (os error 32)")));
  EXPECT_EQ(m.events->payloads("mesh:peers"), std::vector<framework::Json>{framework::Json::array()});
  EXPECT_EQ(m.mesh.peers.unlinked_peers().size(), 1u);
}

TEST(MeshEmitPeers, CarriesAnEmptyArrayWithoutLinkedPeers) {
  LinkedMesh m;
  m.mesh.peers.upsert_discovered("q", "quin", {}, SocketAddress::unspecified_ipv4());
  emit_peers(m.mesh);
  EXPECT_EQ(m.events->payloads("mesh:peers"), std::vector<framework::Json>{framework::Json::array()});
}

TEST(MeshInstance, EmitsNothingOnceShutDown) {
  LinkedMesh m;
  m.link("p", "pat");
  emit_peers(m.mesh);
  m.mesh.shut_down();
  emit_peers(m.mesh);
  m.mesh.emit("mesh:msg", framework::Json::object());
  // Only the emit_peers before the shutdown counts; the two calls after it are dropped.
  EXPECT_EQ(m.events->total(), 1u);
  // links still holds the near socket, so the end seen here comes from the shutdown of the
  // connection, not from a closed descriptor.
  EXPECT_TRUE(PeerEnd(std::move(m.far[0])).sees_end());
}

TEST(MeshStopFlag, WakesASleeperAndWaitsForAnActionInFlight) {
  StopFlag stop;
  EXPECT_FALSE(stop.wait_for(1ms));
  std::promise<void> acting, release;
  std::thread actor([&] {
    stop.unless_set([&] {
      acting.set_value();
      release.get_future().wait();
    });
  });
  // The action must be running before the stopper starts. If set() came first, the action would be
  // skipped and there would be nothing to wait for.
  acting.get_future().wait();
  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    stop.set();
    returned = true;
  });
  // A sleeper wakes as soon as the flag is up, long before its time is out.
  const auto began = steady_clock::now();
  // True although set() has not returned yet: the flag goes up first, and only then does set()
  // wait for the action.
  EXPECT_TRUE(stop.wait_for(1h));
  EXPECT_LT(steady_clock::now() - began, 1min);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "set() returned while an action was still running";
  // Must precede the joins, as the stopper waits for the action and the action waits for this.
  release.set_value();
  stopper.join();
  actor.join();
  EXPECT_TRUE(returned);
  bool ran = false;
  stop.unless_set([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(MeshMessageTime, WritesWholeSecondsOfUtc) {
  struct Case {
    system_clock::time_point when;
    const char* text;
  };
  const sys_days leap_day = 2000y / February / 29;
  // Fractions are cut, not rounded: 23:59:59.999 stays 23:59:59. Times before 1970 become the
  // epoch, even half a second before it. 2000 has a 29 February and 2100 has none, so a day after
  // 2100-02-28 is 1 March.
  const Case cases[] = {
      {leap_day + 23h + 59min + 59s + 999ms, "2000-02-29T23:59:59Z"},
      {sys_days(1970y / January / 1), "1970-01-01T00:00:00Z"},
      {sys_days(1970y / January / 1) + 999ms, "1970-01-01T00:00:00Z"},
      {sys_days(1969y / December / 31) + 23h + 59min + 59s + 500ms, "1970-01-01T00:00:00Z"},
      {sys_days(1900y / March / 1), "1970-01-01T00:00:00Z"},
      {sys_days(2100y / February / 28) + 24h, "2100-03-01T00:00:00Z"},
      {sys_days(2024y / December / 31) + 1h + 2min + 3s, "2024-12-31T01:02:03Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_time_text(c.when), c.text);
}

}  // namespace
}  // namespace quorl::mesh
