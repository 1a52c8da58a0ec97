// The nearby locks under load: what the commands do on the main thread
// (broadcasts, direct writes, lists, channel changes) races link threads and
// discovery-style table updates. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mesh/classify_line.h"
#include "mesh/links.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::PeerEnd;

std::string hi_line(const std::string& id) {
  return R"({"t":"hi","d":{"id":")" + id + R"(","nick":"n)" + id +
         R"(","chans":[]}})"
         "\n";
}

TEST(MeshConcurrency, CommandsRaceLinksAndDiscoveryWithoutTornLines) {
  auto events = EventRecorder::create();
  auto mesh = std::make_shared<Mesh>(events->sink(), "a1b2c3d4e5f6", "me", 0);
  const std::uint16_t port = testing::start_accepting(mesh);

  // Peers that stay linked and check that every line they get is whole.
  constexpr int kSteadyPeers = 4;
  std::atomic<int> torn_lines{0};
  std::atomic<int> lines_read{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kSteadyPeers; ++i) {
    auto peer = std::make_shared<PeerEnd>(*connect_with_timeout(testing::loopback(port), 3s));
    ASSERT_TRUE(peer->read_line());
    peer->send(hi_line("steady" + std::to_string(i)));
    readers.emplace_back([peer, &torn_lines, &lines_read] {
      while (auto line = peer->read_line()) {
        if (std::holds_alternative<NotAFrame>(classify_line(*line))) ++torn_lines;
        ++lines_read;
      }
    });
  }
  ASSERT_TRUE(events->wait_for("mesh:peers", kSteadyPeers));

  std::atomic<bool> done{false};
  std::vector<std::thread> others;
  // Peers that come and go: link threads take and empty slots.
  others.emplace_back([&] {
    for (int i = 0; !done; ++i) {
      PeerEnd peer = PeerEnd::dial(port);
      peer.send(hi_line("churn" + std::to_string(i % 3)));
      peer.send(R"({"t":"chans","d":{"id":"steady0","chans":["x"]}})"
                "\n");
      peer.finish();
    }
  });
  // Discovery and the announce thread's pruning.
  for (int t = 0; t < 2; ++t) {
    others.emplace_back([&, t] {
      const auto addr = SocketAddress::unspecified_ipv4();
      for (int i = 0; !done; ++i) {
        const std::string id = "found" + std::to_string((i + t) % 5);
        mesh->peers.upsert_discovered(id, "f", {"a"}, addr);
        mesh->peers.update_chans(id, {"b"});
        (void)mesh->peers.unlinked_peers();
        (void)mesh->peers.nick_of("steady1");
        if (mesh->peers.prune_peers(std::chrono::steady_clock::now() + 1h)) emit_peers(*mesh);
        if (mesh->peers.remove_peer(id)) emit_peers(*mesh);
        (void)current_nick(*mesh);
        (void)mesh->chans();
      }
    });
  }

  // The main thread, as the commands use the instance.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    mesh->set_chans({"c" + std::to_string(i)});
    broadcast_frame(*mesh, {NearbyFrame::Chans{mesh->id, mesh->chans()}});
    broadcast_frame(*mesh, {NearbyFrame::Msg{MeshMsg{"n_" + std::to_string(i), "c", current_nick(*mesh),
                                                     std::string(i % 2000, 'b'), "t", "", ""}}});
    send_to_peer(*mesh, "steady" + std::to_string(i % kSteadyPeers),
                 std::make_shared<const std::string>(
                     passed_through_line("file.chunk", framework::SortedJson(std::string(30000, 'z')))),
                 [](std::expected<void, std::string>) {});
    (void)mesh->peers.peer_list();
  }

  done = true;
  for (auto& thread : others) thread.join();
  mesh->shut_down();
  for (auto& reader : readers) reader.join();
  EXPECT_GT(lines_read.load(), 0);
  EXPECT_EQ(torn_lines.load(), 0);
}

// Peers say hi while the instance shuts down: whatever the interleaving, once
// the shutdown has returned no peer is in the table, none gets in later, no
// event follows, and every connection ends.
TEST(MeshConcurrency, HiRacingTheShutDownNeverLinksAStoppedInstance) {
  constexpr int kRounds = 20;
  constexpr int kPeers = 16;
  for (int round = 0; round < kRounds; ++round) {
    auto events = EventRecorder::create();
    auto mesh = std::make_shared<Mesh>(events->sink(), "a1b2c3d4e5f6", "me", 0);
    const std::uint16_t port = testing::start_accepting(mesh);
    std::atomic<int> ended{0};
    std::vector<std::thread> peers;
    for (int i = 0; i < kPeers; ++i) {
      peers.emplace_back([&, i] {
        auto dialled = connect_with_timeout(testing::loopback(port), 3s);
        if (!dialled) return void(++ended);  // refused: the listener is gone
        PeerEnd peer(std::move(*dialled));
        // The instance's hi, then ours; ours goes even when none came. A dial
        // that the kernel completed on this side only, as the listener closed,
        // has no socket in the instance at all: its hi draws the reset that
        // ends it, where a socket the instance kept open would take it.
        (void)peer.read_line();
        (void)write_all(peer.socket(), hi_line("p" + std::to_string(i)));
        ended += peer.reads_to_end();
      });
    }
    // Stop while the hi lines are on their way (a few rounds stop earlier or later).
    events->wait_for("mesh:peers", 1 + round % 4, 2s);
    mesh->shut_down();
    const std::size_t emitted = events->total();
    EXPECT_TRUE(mesh->peers.peer_list().empty());
    for (auto& peer : peers) peer.join();
    EXPECT_EQ(ended.load(), kPeers) << "round " << round;
    EXPECT_TRUE(mesh->peers.peer_list().empty()) << "round " << round;
    EXPECT_TRUE(mesh->peers.unlinked_peers().empty()) << "round " << round;
    EXPECT_EQ(events->total(), emitted) << "round " << round;
  }
}

}  // namespace
}  // namespace quorl::mesh
