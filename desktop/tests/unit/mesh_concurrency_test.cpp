// The nearby locks under load: what the commands do on the main thread
// (broadcasts, direct writes, lists, channel changes) races link threads and
// discovery-style table updates. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mesh/classify_line.h"
#include "mesh/detached_thread.h"
#include "mesh/links.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::listen_loopback;
using testing::PeerEnd;

std::string hi_line(const std::string& id) {
  return R"({"t":"hi","d":{"id":")" + id + R"(","nick":"n)" + id + R"(","chans":[]}})" "\n";
}

TEST(MeshConcurrency, CommandsRaceLinksAndDiscoveryWithoutTornLines) {
  auto events = EventRecorder::create();
  auto mesh = std::make_shared<Mesh>(events->sink(), "a1b2c3d4e5f6", "me", 0);
  Socket listener = listen_loopback();
  const std::uint16_t port = *local_port(listener);
  ASSERT_TRUE(start_detached_thread("mesh-accept", [mesh, listener = std::move(listener)]() mutable {
    run_accept_loop(mesh, std::move(listener));
  }));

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
      peer.send(R"({"t":"chans","d":{"id":"steady0","chans":["x"]}})" "\n");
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
    (void)mesh->peers.write_to("steady" + std::to_string(i % kSteadyPeers),
                               passed_through_line("file.chunk", framework::SortedJson(std::string(30000, 'z'))));
    (void)mesh->peers.peer_list();
  }

  done = true;
  for (auto& thread : others) thread.join();
  mesh->stop = true;
  mesh->peers.shut_down_and_clear();
  for (auto& reader : readers) reader.join();
  EXPECT_GT(lines_read.load(), 0);
  EXPECT_EQ(torn_lines.load(), 0);
  (void)connect_with_timeout(testing::loopback(port), 3s);  // wakes the accept loop, which then ends
}

}  // namespace
}  // namespace quorl::mesh
