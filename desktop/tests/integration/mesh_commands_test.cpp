// The nearby commands as a page calls them, with nearby mode's real listener,
// links and mDNS responder, inside a network namespace of the test's own.
// The test plays a nearby peer: it announces itself with a responder of its
// own, accepts the shell's dial and speaks the link's lines.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "../unit/mesh_test_support.h"
#include "framework/error.h"
#include "mesh/classify_line.h"
#include "mesh/discovery.h"
#include "mesh/link_writer.h"
#include "mesh/mdns_responder.h"
#include "mesh_private_network.h"
#include "shell_test_app.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using testing::accept_within;
using testing::PeerEnd;

constexpr const char* kPeerId = "b2c3d4e5f6a1";
constexpr const char* kNotRunning = "nearby mode is not running";

// Waits for a resolved service of `id` that `accept` likes.
std::optional<ResolvedService> wait_for_service(
    BrowseEvents& events, const std::string& id,
    const std::function<bool(const ResolvedService&)>& accept = [](const ResolvedService&) { return true; },
    std::chrono::seconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.next(deadline);
    if (!event) continue;
    auto* resolved = std::get_if<ResolvedService>(&*event);
    if (resolved && resolved->full_name == id + "." + kServiceType && accept(*resolved)) return *resolved;
  }
  return std::nullopt;
}

bool wait_for_removal(BrowseEvents& events, const std::string& id, std::chrono::seconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.next(deadline);
    auto* removed = event ? std::get_if<RemovedService>(&*event) : nullptr;
    if (removed && removed->full_name == id + "." + kServiceType) return true;
  }
  return false;
}

ServiceInfo peer_service(const std::string& id, std::uint16_t port) {
  return *make_service_info(
      {kServiceType, id, id + ".local.", port, {{"id", id}, {"nick", "bea"}, {"chans", "x"}}});
}

class MeshCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    network_ = std::make_unique<testing::PrivateNetwork>();
    ASSERT_TRUE(network_->entered()) << "cannot make a network namespace for nearby mode (needs root)";
    app_ = quorl::testing::start_shell_app(framework::Builder{});
    auto responder = MdnsResponder::create();
    ASSERT_TRUE(responder) << responder.error();
    responder_ = *responder;
    auto events = responder_->browse(kServiceType);
    ASSERT_TRUE(events) << events.error();
    browse_ = *events;
  }

  void TearDown() override {
    if (app_) invoke("mesh_stop");
    if (responder_) responder_->shutdown();
    app_.reset();
    network_.reset();
  }

  framework::CommandResult invoke(std::string_view command, Json args = Json::object(),
                                  std::chrono::milliseconds timeout = 10s) {
    return app_->invoke("main", command, std::move(args), std::nullopt, timeout);
  }

  std::string start(const std::string& nick) {
    auto reply = invoke("mesh_start", {{"nick", nick}});
    EXPECT_TRUE(reply) << reply.error();
    return reply ? reply->value("id", "") : "";
  }

  std::size_t nearby_events() const {
    std::size_t count = 0;
    for (const auto& delivery : app_->events()) count += delivery.event.starts_with("mesh:");
    return count;
  }

  // Waits for a mesh:peers event carrying `peers`.
  bool wait_for_peers(const Json& peers) {
    while (auto delivery = app_->wait_event("mesh:peers", 15s))
      if (delivery->payload == peers) return true;
    return false;
  }

  std::unique_ptr<testing::PrivateNetwork> network_;
  std::unique_ptr<framework::headless::TestApp> app_;
  std::shared_ptr<MdnsResponder> responder_;
  std::shared_ptr<BrowseEvents> browse_;
};

TEST_F(MeshCommands, AnswerWhileOffWithoutStartingAnything) {
  EXPECT_EQ(invoke("mesh_stop"), Json(nullptr));
  EXPECT_EQ(invoke("mesh_join", {{"chans", {"a"}}}), Json(nullptr));
  EXPECT_EQ(invoke("mesh_peers"), Json::array());
  EXPECT_EQ(invoke("mesh_send", {{"chan", "c"}, {"body", "b"}, {"kind", ""}, {"replyTo", ""}}).error(),
            kNotRunning);
  EXPECT_EQ(invoke("mesh_send_to", {{"peer", kPeerId}, {"t", "x"}, {"d", nullptr}}).error(), kNotRunning);
  EXPECT_EQ(nearby_events(), 0u);
}

TEST_F(MeshCommands, StartWhileRunningAnswersTheSameIdAndRestartMakesANewInstance) {
  const std::string first = start("ann");
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{12}"))) << first;
  EXPECT_EQ(start("bob"), first);
  auto announced = wait_for_service(*browse_, first);
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->properties["nick"], "ann");  // the second nick is not used
  EXPECT_EQ(announced->properties["chans"], "");
  // The listener takes IPv4 connections only.
  EXPECT_TRUE(connect_with_timeout(testing::loopback(announced->port), 1s).has_value());
  EXPECT_FALSE(connect_with_timeout(*SocketAddress::parse("::1", announced->port), 1s).has_value());

  EXPECT_EQ(invoke("mesh_stop"), Json(nullptr));
  const std::string second = start("cy");
  EXPECT_NE(second, first);
  auto renewed = wait_for_service(*browse_, second);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->port, announced->port);
  EXPECT_EQ(renewed->properties["nick"], "cy");
}

TEST_F(MeshCommands, SendWithoutLinkedPeersAnswersTheWholeRecord) {
  start("ann");
  Json first, second;
  for (int attempt = 0; attempt < 3; ++attempt) {  // both within one second
    first = *invoke("mesh_send", {{"chan", "lobby"}, {"body", "a\nb"}, {"kind", ""}, {"replyTo", ""}});
    second = *invoke("mesh_send", {{"chan", "lobby"}, {"body", "c"}, {"kind", "me"}, {"replyTo", "n_x"}});
    if (first["ts"] == second["ts"]) break;
  }
  const std::regex message_id("n_[0-9a-f]{12}");
  const std::regex time("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z");
  EXPECT_TRUE(std::regex_match(first["id"].get<std::string>(), message_id));
  EXPECT_TRUE(std::regex_match(second["id"].get<std::string>(), message_id));
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_EQ(first["ts"], second["ts"]);
  EXPECT_TRUE(std::regex_match(first["ts"].get<std::string>(), time));
  EXPECT_EQ(first.dump(), Json({{"id", first["id"]},
                                {"chan", "lobby"},
                                {"nick", "ann"},
                                {"body", "a\nb"},
                                {"ts", first["ts"]},
                                {"kind", ""},
                                {"reply_to", ""}})
                              .dump());
  EXPECT_EQ(second["kind"], "me");
  EXPECT_EQ(second["reply_to"], "n_x");
  EXPECT_EQ(nearby_events(), 0u);
}

TEST_F(MeshCommands, DiscoveredPeerIsDialledLinkedAndReachedByEveryCommand) {
  EXPECT_EQ(invoke("mesh_join", {{"chans", {"early"}}}), Json(nullptr));  // off: discarded
  const std::string id = start("ann");
  auto listener = listen_ipv4_any();
  ASSERT_TRUE(listener);
  ASSERT_TRUE(responder_->register_service(peer_service(kPeerId, *local_port(*listener))));

  auto dialled = accept_within(*listener, 15s);
  ASSERT_TRUE(dialled) << "the shell did not dial the announced peer";
  PeerEnd peer(std::move(*dialled));
  EXPECT_EQ(peer.read_line(), R"({"t":"hi","d":{"id":")" + id + R"(","nick":"ann","chans":[]}})");
  peer.send(R"({"t":"hi","d":{"id":"b2c3d4e5f6a1","nick":"bea","chans":["x"]}})"
            "\n");
  const Json linked = Json::parse(R"([{"id":"b2c3d4e5f6a1","nick":"bea","chans":["x"]}])");
  ASSERT_TRUE(wait_for_peers(linked));
  EXPECT_EQ(invoke("mesh_peers"), linked);

  EXPECT_EQ(invoke("mesh_join", {{"chans", {"lobby", ""}}}), Json(nullptr));
  EXPECT_EQ(peer.read_line(), R"({"t":"chans","d":{"id":")" + id + R"(","chans":["lobby",""]}})");

  Json sent = *invoke("mesh_send", {{"chan", "lobby"}, {"body", "hello"}, {"kind", "text"}, {"replyTo", ""}});
  auto line = peer.read_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"t":"msg","d":)" + sent.dump() + "}");

  Json d = Json::object();
  d["b"] = 1;
  d["a"] = {true, nullptr};
  EXPECT_EQ(invoke("mesh_send_to", {{"peer", kPeerId}, {"t", "file.offer"}, {"d", d}}), Json(nullptr));
  EXPECT_EQ(peer.read_line(), R"({"d":{"a":[true,null],"b":1},"t":"file.offer"})");
  EXPECT_EQ(invoke("mesh_send_to", {{"peer", kPeerId}, {"t", "file.done"}, {"d", nullptr}}), Json(nullptr));
  EXPECT_EQ(peer.read_line(), R"({"d":null,"t":"file.done"})");
  EXPECT_EQ(invoke("mesh_send_to", {{"peer", "B2C3D4E5F6A1"}, {"t", "x"}, {"d", 1}}).error(), "no such peer");

  peer.send(
      R"({"t":"msg","d":{"id":"n_1","chan":"lobby","nick":"bea","body":"hi","ts":"2000-01-01T00:00:00Z","replyTo":"n_0"}})"
      "\n");
  auto msg = app_->wait_event("mesh:msg", 10s);
  ASSERT_TRUE(msg);
  EXPECT_EQ(
      msg->payload.dump(),
      R"({"id":"n_1","chan":"lobby","nick":"bea","body":"hi","ts":"2000-01-01T00:00:00Z","kind":"","reply_to":""})");
  peer.send(R"({"t":"file.ack","d":{"z":[],"n":1}})"
            "\n");
  auto frame = app_->wait_event("mesh:frame", 10s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload.dump(),
            R"({"from":"b2c3d4e5f6a1","nick":"bea","t":"file.ack","d":{"n":1,"z":[]}})");

  // The announcement takes the new channels at its next renewal.
  auto renewed = wait_for_service(
      *browse_, id, [](const ResolvedService& s) { return s.properties.at("chans") == "lobby,"; });
  ASSERT_TRUE(renewed);

  // Stop: once it has answered, the listener is closed and the link is shut
  // down; the service is withdrawn, and the stopped instance emits nothing.
  app_->clear_events();
  EXPECT_EQ(invoke("mesh_stop"), Json(nullptr));
  EXPECT_FALSE(connect_with_timeout(testing::loopback(renewed->port), 1s).has_value());
  EXPECT_TRUE(peer.sees_end());
  EXPECT_EQ(invoke("mesh_peers"), Json::array());
  EXPECT_TRUE(wait_for_removal(*browse_, id, 8s));
  EXPECT_EQ(nearby_events(), 0u);
}

TEST_F(MeshCommands, OwnServiceAndServicesWithoutIdAreSkipped) {
  const std::string id = start("ann");
  auto listener = listen_ipv4_any();
  ASSERT_TRUE(listener);
  ASSERT_TRUE(responder_->register_service(*make_service_info(
      {kServiceType, kPeerId, std::string(kPeerId) + ".local.", *local_port(*listener), {{"nick", "bea"}}})));
  std::set<std::string> resolved;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (resolved.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    auto event = browse_->next(deadline);
    if (auto* service = event ? std::get_if<ResolvedService>(&*event) : nullptr)
      resolved.insert(service->full_name);
  }
  ASSERT_EQ(resolved,
            (std::set<std::string>{id + "." + kServiceType, std::string(kPeerId) + "." + kServiceType}));
  // The shell's own browse has resolved both as well by now.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(nearby_events(), 0u);
  EXPECT_FALSE(accept_within(*listener, 0ms).has_value());
}

// The port of the one TCP listener in this network namespace: nearby mode's.
std::uint16_t listening_port() {
  auto ports = testing::tcp_ports(testing::kTcpListen);
  EXPECT_EQ(ports.size(), 1u);
  return ports.empty() ? 0 : ports.front();
}

// Thirty starts and stops leave no thread, descriptor or listening port
// behind, and a stopped nearby mode takes no connection. Each instance stops
// while a peer is still in its greeting (it has read the hi and says nothing).
TEST_F(MeshCommands, StartAndStopLeaveNothingBehind) {
  using testing::descriptor_count;
  using testing::eventually;
  using testing::thread_count;
  const std::size_t threads = thread_count();
  // A first round makes whatever is made once per process.
  start("warm-up");
  invoke("mesh_stop");
  ASSERT_TRUE(eventually(
      [&] { return thread_count() <= threads && testing::tcp_ports(testing::kTcpListen).empty(); }));
  const std::size_t descriptors = descriptor_count();

  for (int round = 0; round < 30; ++round) {
    start("ann");
    const std::uint16_t port = listening_port();
    PeerEnd greeting = PeerEnd::dial(port);
    ASSERT_TRUE(greeting.read_line());
    EXPECT_EQ(invoke("mesh_stop"), Json(nullptr));
    EXPECT_FALSE(connect_with_timeout(testing::loopback(port), 1s).has_value()) << "round " << round;
    EXPECT_TRUE(greeting.reads_to_end()) << "round " << round;
  }
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }))
      << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors; }))
      << descriptor_count() << " descriptors, " << descriptors << " before";
  EXPECT_TRUE(testing::tcp_ports(testing::kTcpListen).empty());
}

// Four linked peers stop reading. The lines for them wait in their links'
// writers while the page's other commands answer; the four links fail
// together after one write time-out, not one after another, and a direct
// frame queued behind a waiting line is answered with the failure.
TEST_F(MeshCommands, PeersThatStopReadingNeverHoldUpTheWindow) {
  // Send buffers of at most 64 KiB in this namespace, so that a line of a
  // megabyte waits for a peer that stops reading.
  std::ofstream("/proc/sys/net/ipv4/tcp_wmem") << "4096 16384 65536";
  start("ann");
  const std::uint16_t port = listening_port();
  std::vector<std::unique_ptr<PeerEnd>> peers;
  Json linked = Json::array();
  for (int i = 0; i < 4; ++i) {
    const std::string id = "p" + std::to_string(i);
    peers.push_back(std::make_unique<PeerEnd>(*connect_with_timeout(testing::loopback(port), 3s)));
    const int small = 64 * 1024;
    ::setsockopt(peers.back()->socket().fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(peers.back()->read_line());
    peers.back()->send(R"({"t":"hi","d":{"id":")" + id + R"(","nick":"n)" + id +
                       R"(","chans":[]}})"
                       "\n");
    linked.push_back({{"id", id}, {"nick", "n" + id}, {"chans", Json::array()}});
  }
  ASSERT_TRUE(wait_for_peers(linked));

  // A message far bigger than the connections hold: it is answered at once.
  ASSERT_TRUE(invoke(
      "mesh_send", {{"chan", "c"}, {"body", std::string(1024 * 1024, 'b')}, {"kind", ""}, {"replyTo", ""}}));
  const auto began = std::chrono::steady_clock::now();
  auto direct = std::async(std::launch::async, [&] {
    return invoke("mesh_send_to", {{"peer", "p0"}, {"t", "file.chunk"}, {"d", 1}}, 30s);
  });
  // The peers are still linked: these answers did not wait for the writes.
  EXPECT_EQ(invoke("mesh_peers"), linked);
  EXPECT_EQ(invoke("js_log", {{"level", "info"}, {"message", "still answering"}}), Json(nullptr));
  EXPECT_EQ(invoke("mesh_peers"), linked);

  ASSERT_TRUE(wait_for_peers(Json::array()));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2 * kLinkWriteTimeout)
      << "the links failed one after another";
  EXPECT_EQ(direct.get().error(), framework::os_error_text(ETIMEDOUT));
  for (auto& peer : peers) EXPECT_TRUE(peer->reads_to_end());
}

TEST_F(MeshCommands, DiscoveredPeerWithoutLinkCannotBeWrittenTo) {
  start("ann");
  std::uint16_t closed_port;
  {
    auto listener = listen_ipv4_any();
    closed_port = *local_port(*listener);
  }
  ASSERT_TRUE(responder_->register_service(peer_service(kPeerId, closed_port)));
  const Json args = {{"peer", kPeerId}, {"t", "x"}, {"d", nullptr}};
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  std::string error = "no such peer";
  while (error == "no such peer" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    error = invoke("mesh_send_to", args).error();
  }
  EXPECT_EQ(error, "no link to that peer");
  EXPECT_EQ(invoke("mesh_peers"), Json::array());
}

}  // namespace
}  // namespace quorl::mesh
