// Peer links over loopback TCP: the greeting, frame handling, the end of a
// link, the accept loop and dials. The test plays the peer at the far end.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "mesh/links.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using testing::EventRecorder;
using testing::listen_loopback;
using testing::loopback;
using testing::PeerEnd;

constexpr const char* kOwnId = "a1b2c3d4e5f6";
constexpr const char* kMsgLine =
    R"({"t":"msg","d":{"id":"n_1","chan":"c","nick":"bea","body":"hi","ts":"2000-01-01T00:00:00Z"}})"
    "\n";

std::string hi_line(const std::string& id, const std::string& nick, const std::string& chans = "[]") {
  return R"({"t":"hi","d":{"id":")" + id + R"(","nick":")" + nick + R"(","chans":)" + chans + "}}\n";
}

// An instance whose accept loop runs on a loopback listener.
class MeshLinks : public ::testing::Test {
 protected:
  void SetUp() override { port_ = testing::start_accepting(mesh_); }

  void TearDown() override { mesh_->shut_down(); }

  // A peer that has dialled this instance and read its hi.
  std::unique_ptr<PeerEnd> dial_in() {
    auto peer = std::make_unique<PeerEnd>(*connect_with_timeout(loopback(port_), 3s));
    EXPECT_TRUE(peer->read_line().has_value());
    return peer;
  }

  // A peer that has dialled in and said hi as `id`.
  std::unique_ptr<PeerEnd> linked_peer(const std::string& id, const std::string& nick,
                                       const std::string& chans = "[]") {
    const std::size_t before = events_->count("mesh:peers");
    auto peer = dial_in();
    peer->send(hi_line(id, nick, chans));
    EXPECT_TRUE(events_->wait_for("mesh:peers", before + 1));
    return peer;
  }

  std::shared_ptr<EventRecorder> events_ = EventRecorder::create();
  std::shared_ptr<Mesh> mesh_ = std::make_shared<Mesh>(events_->sink(), kOwnId, "me", 0);
  std::uint16_t port_ = 0;
};

TEST_F(MeshLinks, GreetsEveryConnectionWithItsHiFirst) {
  mesh_->set_chans({"lobby", "dev"});
  PeerEnd peer = PeerEnd::dial(port_);
  EXPECT_EQ(peer.read_line(), R"({"t":"hi","d":{"id":"a1b2c3d4e5f6","nick":"me","chans":["lobby","dev"]}})");
}

TEST_F(MeshLinks, HiLinksThePeerAndTheTableWritesThroughTheConnection) {
  auto peer = linked_peer("b2c3d4e5f6a1", "bea");
  EXPECT_EQ(events_->payloads("mesh:peers").back(),
            Json::parse(R"([{"id":"b2c3d4e5f6a1","nick":"bea","chans":[]}])"));
  ASSERT_TRUE(testing::send_line(*mesh_, "b2c3d4e5f6a1", "direct\n").has_value());
  EXPECT_EQ(peer->read_line(), "direct");

  // The end of the stream ends the link: the peer is unlinked, its entry
  // (with the connection's remote address) stays.
  peer->finish();
  ASSERT_TRUE(events_->wait_for("mesh:peers", 2));
  EXPECT_EQ(events_->payloads("mesh:peers").back(), Json::array());
  auto unlinked = mesh_->peers.unlinked_peers();
  ASSERT_EQ(unlinked.size(), 1u);
  EXPECT_EQ(unlinked[0].second, loopback(peer->local_port()));
  EXPECT_TRUE(peer->sees_end());
}

TEST_F(MeshLinks, EmitsMessagesWithOrWithoutAPeerId) {
  auto anonymous = dial_in();
  anonymous->send(kMsgLine);
  ASSERT_TRUE(events_->wait_for("mesh:msg"));
  EXPECT_EQ(events_->payloads("mesh:msg")[0],
            Json::parse(R"({"id":"n_1","chan":"c","nick":"bea","body":"hi","ts":"2000-01-01T00:00:00Z",)"
                        R"("kind":"","reply_to":""})"));
  EXPECT_EQ(
      events_->payloads("mesh:msg")[0].dump(),
      R"({"id":"n_1","chan":"c","nick":"bea","body":"hi","ts":"2000-01-01T00:00:00Z","kind":"","reply_to":""})");
  EXPECT_EQ(events_->count("mesh:peers"), 0u);  // messages change nothing in the table
}

TEST_F(MeshLinks, PassesFramesToThePageOnlyOnceThePeerHasSaidHi) {
  auto peer = dial_in();
  peer->send("{\"t\":\"file.ack\",\"d\":{\"n\":1}}\n");
  peer->send(kMsgLine);  // lines are handled in order: once this is out, the one above was dropped
  ASSERT_TRUE(events_->wait_for("mesh:msg"));
  EXPECT_EQ(events_->count("mesh:frame"), 0u);

  peer->send(hi_line("b2c3d4e5f6a1", "bea"));
  peer->send("{\"t\":\"file.ack\",\"d\":{\"n\":1,\"a\":0}}\r\n");
  peer->send("{\"t\":\"file.done\"}\n");
  peer->send(R"({"t":"hi","d":{"id":"x","nick":"bad","chans":[1]}})");  // last line without "\n"
  peer->finish();
  ASSERT_TRUE(events_->wait_for("mesh:frame", 3));
  auto frames = events_->payloads("mesh:frame");
  EXPECT_EQ(frames[0].dump(), R"({"from":"b2c3d4e5f6a1","nick":"bea","t":"file.ack","d":{"a":0,"n":1}})");
  EXPECT_EQ(frames[1].dump(), R"({"from":"b2c3d4e5f6a1","nick":"bea","t":"file.done","d":null})");
  EXPECT_EQ(frames[2].dump(),
            R"({"from":"b2c3d4e5f6a1","nick":"bea","t":"hi","d":{"chans":[1],"id":"x","nick":"bad"}})");
  // The hi that did not fit changed nothing: after the end, only the first
  // peer's entry is there.
  ASSERT_TRUE(events_->wait_for("mesh:peers", 2));
  auto unlinked = mesh_->peers.unlinked_peers();
  ASSERT_EQ(unlinked.size(), 1u);
  EXPECT_EQ(unlinked[0].first, "b2c3d4e5f6a1");
}

TEST_F(MeshLinks, ChansFramesChangeOnlyTheSendersOwnEntryAndAlwaysEmit) {
  auto bystander = linked_peer("c3d4e5f6a1b2", "cat", R"(["lobby"])");
  auto peer = linked_peer("b2c3d4e5f6a1", "bea");
  const Json before = Json::parse(R"([{"id":"b2c3d4e5f6a1","nick":"bea","chans":[]},)"
                                  R"({"id":"c3d4e5f6a1b2","nick":"cat","chans":["lobby"]}])");
  ASSERT_EQ(events_->payloads("mesh:peers").back(), before);
  // Another peer's id, an id with no entry, and the same before any hi on a
  // fresh link: each changes nothing, and mesh:peers goes out for each.
  peer->send(R"({"t":"chans","d":{"id":"c3d4e5f6a1b2","chans":["stolen"]}})"
             "\n");
  peer->send(R"({"t":"chans","d":{"id":"nobody","chans":["x"]}})"
             "\n");
  auto anonymous = dial_in();
  anonymous->send(R"({"t":"chans","d":{"id":"b2c3d4e5f6a1","chans":["forged"]}})"
                  "\n");
  ASSERT_TRUE(events_->wait_for("mesh:peers", 5));
  peer->send(R"({"t":"chans","d":{"id":"b2c3d4e5f6a1","chans":["x",""]}})"
             "\n");
  ASSERT_TRUE(events_->wait_for("mesh:peers", 6));
  const auto emitted = events_->payloads("mesh:peers");
  EXPECT_EQ(emitted[2], before);
  EXPECT_EQ(emitted[3], before);
  EXPECT_EQ(emitted[4], before);
  EXPECT_EQ(emitted[5], Json::parse(R"([{"id":"b2c3d4e5f6a1","nick":"bea","chans":["x",""]},)"
                                    R"({"id":"c3d4e5f6a1b2","nick":"cat","chans":["lobby"]}])"));
  EXPECT_EQ(mesh_->peers.unlinked_peers().size(), 0u);  // "nobody" got no entry
}

TEST_F(MeshLinks, SecondHiMovesTheLinkToTheNewIdAndTheOldEntryKeepsItsSlot) {
  auto peer = linked_peer("first", "one");
  peer->send(hi_line("second", "two"));
  ASSERT_TRUE(events_->wait_for("mesh:peers", 2));
  // Both entries hold a handle of this connection: "first" keeps its slot.
  EXPECT_EQ(mesh_->peers.peer_list(), (std::vector<Peer>{{"first", "one", {}}, {"second", "two", {}}}));
  peer->send("{\"t\":\"file.ack\"}\n");
  ASSERT_TRUE(events_->wait_for("mesh:frame"));
  EXPECT_EQ(events_->payloads("mesh:frame")[0]["from"], "second");
  EXPECT_EQ(events_->payloads("mesh:frame")[0]["nick"], "two");
}

TEST_F(MeshLinks, HiWithAnEmptyIdCreatesAnEntryUnderTheEmptyId) {
  auto peer = linked_peer("", "nobody");
  EXPECT_EQ(mesh_->peers.peer_list(), (std::vector<Peer>{{"", "nobody", {}}}));
}

TEST_F(MeshLinks, EndsTheLinkOnALineThatIsNotUtf8) {
  auto peer = linked_peer("b2c3d4e5f6a1", "bea");
  peer->send("{\"t\":\"x\",\"d\":\"\xFF\"}\n");
  ASSERT_TRUE(events_->wait_for("mesh:peers", 2));
  EXPECT_TRUE(mesh_->peers.peer_list().empty());
  EXPECT_TRUE(peer->sees_end());
}

TEST_F(MeshLinks, EndsTheLinkOnALineLongerThanTheLimit) {
  auto peer = linked_peer("b2c3d4e5f6a1", "bea");
  const std::string huge(kMaxLinkLine + 1, 'x');
  (void)write_all(peer->socket(), huge);  // the link may close before all of it is sent
  ASSERT_TRUE(events_->wait_for("mesh:peers", 2, 20s));
  EXPECT_TRUE(mesh_->peers.peer_list().empty());
}

TEST_F(MeshLinks, HiWithTheOwnIdEndsAnAcceptedLinkWithoutEvent) {
  auto peer = dial_in();
  peer->send(hi_line(kOwnId, "me"));
  EXPECT_TRUE(peer->sees_end());
  EXPECT_EQ(events_->total(), 0u);
}

TEST_F(MeshLinks, DialToTheOwnListenerEndsBothLinksAndEmitsOnce) {
  dial_peer(mesh_, "stale-announcement", loopback(port_));
  ASSERT_TRUE(events_->wait_for("mesh:peers"));
  std::this_thread::sleep_for(200ms);  // the accepting link ends silently
  EXPECT_EQ(events_->total(), 1u);
  EXPECT_EQ(events_->payloads("mesh:peers")[0], Json::array());
}

TEST_F(MeshLinks, DialledLinkKnowsThePeerIdBeforeItsHi) {
  Socket listener = listen_loopback();
  dial_peer(mesh_, "b2c3d4e5f6a1", loopback(*local_port(listener)));
  PeerEnd peer(*accept_connection(listener));
  EXPECT_EQ(peer.read_line(), R"({"t":"hi","d":{"id":"a1b2c3d4e5f6","nick":"me","chans":[]}})");
  peer.send("{\"t\":\"file.offer\",\"d\":[]}\n");
  ASSERT_TRUE(events_->wait_for("mesh:frame"));
  EXPECT_EQ(events_->payloads("mesh:frame")[0].dump(),
            R"({"from":"b2c3d4e5f6a1","nick":"","t":"file.offer","d":[]})");
  // Its end unlinks the dialled id, entry or not.
  peer.finish();
  ASSERT_TRUE(events_->wait_for("mesh:peers"));
}

// Both dial at once: each ends up with two links to the other, reads a hi on
// both, and hears every broadcast and direct frame once, over the connection
// in its slot.
TEST_F(MeshLinks, PeersDiallingEachOtherAtOnceHaveTwoLinksEachAndHearEachFrameOnce) {
  auto other_events = EventRecorder::create();
  auto other = std::make_shared<Mesh>(other_events->sink(), "b2c3d4e5f6a1", "bea", 0);
  const std::uint16_t other_port = testing::start_accepting(other);
  dial_peer(other, kOwnId, loopback(port_));
  dial_peer(mesh_, other->id, loopback(other_port));

  ASSERT_TRUE(events_->wait_for("mesh:peers", 2));
  ASSERT_TRUE(other_events->wait_for("mesh:peers", 2));
  const Json bea = Json::parse(R"([{"id":"b2c3d4e5f6a1","nick":"bea","chans":[]}])");
  const Json me = Json::parse(R"([{"id":"a1b2c3d4e5f6","nick":"me","chans":[]}])");
  EXPECT_EQ(events_->payloads("mesh:peers"), (std::vector<Json>{bea, bea}));
  EXPECT_EQ(other_events->payloads("mesh:peers"), (std::vector<Json>{me, me}));

  const auto record = [](const char* nick) {
    return MeshMsg{.id = std::string("n_") + nick,
                   .chan = "c",
                   .nick = nick,
                   .body = "hi",
                   .ts = "2000-01-01T00:00:00Z",
                   .kind = "",
                   .reply_to = ""};
  };
  broadcast_frame(*mesh_, NearbyFrame{NearbyFrame::Msg{record("me")}});
  broadcast_frame(*other, NearbyFrame{NearbyFrame::Msg{record("bea")}});
  ASSERT_TRUE(testing::send_line(*mesh_, other->id, passed_through_line("file.offer", Json{{"n", 1}})));
  ASSERT_TRUE(testing::send_line(*other, kOwnId, passed_through_line("file.ack", Json{{"n", 2}})));
  ASSERT_TRUE(events_->wait_for("mesh:frame") && other_events->wait_for("mesh:frame"));
  ASSERT_TRUE(events_->wait_for("mesh:msg") && other_events->wait_for("mesh:msg"));
  std::this_thread::sleep_for(200ms);  // a second copy would arrive by now
  EXPECT_EQ(events_->payloads("mesh:msg"), std::vector<Json>{to_json(record("bea"))});
  EXPECT_EQ(other_events->payloads("mesh:msg"), std::vector<Json>{to_json(record("me"))});
  EXPECT_EQ(
      events_->payloads("mesh:frame"),
      std::vector<Json>{Json::parse(R"({"from":"b2c3d4e5f6a1","nick":"bea","t":"file.ack","d":{"n":2}})")});
  EXPECT_EQ(
      other_events->payloads("mesh:frame"),
      std::vector<Json>{Json::parse(R"({"from":"a1b2c3d4e5f6","nick":"me","t":"file.offer","d":{"n":1}})")});

  other->shut_down();
}

TEST_F(MeshLinks, FailedDialEndsSilently) {
  std::uint16_t closed_port;
  {
    Socket listener = listen_loopback();
    closed_port = *local_port(listener);
  }
  dial_peer(mesh_, "b2c3d4e5f6a1", loopback(closed_port));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events_->total(), 0u);
}

// After the shutdown no connection of the instance is left, in the table or
// not, and nothing more is emitted.
TEST_F(MeshLinks, ShutDownEndsEveryConnectionAndTheInstanceEmitsNothingMore) {
  auto linked = linked_peer("b2c3d4e5f6a1", "bea");
  auto greeting = dial_in();  // has read the hi, has sent none: not in the table
  Socket listener = listen_loopback();
  dial_peer(mesh_, "c3d4e5f6a1b2", loopback(*local_port(listener)));
  PeerEnd dialled(*accept_connection(listener));
  ASSERT_TRUE(dialled.read_line());
  const std::size_t emitted = events_->total();

  mesh_->shut_down();
  EXPECT_TRUE(linked->sees_end());
  EXPECT_TRUE(greeting->sees_end());
  EXPECT_TRUE(dialled.sees_end());
  // The links end without emitting the empty list (time for them to have done so).
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events_->total(), emitted);
  EXPECT_TRUE(mesh_->peers.peer_list().empty());
  EXPECT_TRUE(mesh_->peers.unlinked_peers().empty());
}

TEST_F(MeshLinks, ShutDownClosesTheListenerAndNewSocketsAreRefused) {
  mesh_->shut_down();
  EXPECT_TRUE(testing::eventually([&] { return !connect_with_timeout(loopback(port_), 1s).has_value(); }));
  // A dial that starts after the shutdown never connects.
  Socket listener = listen_loopback();
  dial_peer(mesh_, "b2c3d4e5f6a1", loopback(*local_port(listener)));
  EXPECT_FALSE(testing::accept_within(listener, 500ms).has_value());
  EXPECT_EQ(events_->total(), 0u);
}

// A dial whose connect is still waiting (the listener's queue is full, so its
// SYN goes unanswered) is given up at the shutdown, not after the dial's time-out.
TEST_F(MeshLinks, ShutDownAbandonsADialInFlight) {
  Socket full(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto address = loopback(0);
  ASSERT_EQ(::bind(full.fd(), address.data(), address.size()), 0);
  ASSERT_EQ(::listen(full.fd(), 0), 0);
  const std::uint16_t port = *local_port(full);
  auto queued = connect_with_timeout(loopback(port), 1s);  // fills the queue
  ASSERT_TRUE(queued.has_value());

  const auto connecting = [&] {
    return std::ranges::count(testing::tcp_ports(testing::kTcpSynSent, true), port);
  };
  dial_peer(mesh_, "b2c3d4e5f6a1", loopback(port));
  ASSERT_TRUE(testing::eventually([&] { return connecting() == 1; }, 2s));
  // The shutdown itself ends the attempt: no waiting on the dial's thread.
  mesh_->shut_down();
  EXPECT_EQ(connecting(), 0);
}

TEST(MeshLinkReader, SplitsLinesAndEndsThemAtTheLimit) {
  auto [writer, reader_socket] = testing::socket_pair();
  // The limit counts the bytes before the line feed, carriage return included.
  ASSERT_TRUE(write_all(writer, "012345678\r\n\r\n\n0123456789A\n").has_value());
  ::shutdown(writer.fd(), SHUT_WR);
  LinkReader reader(reader_socket, 10);
  EXPECT_EQ(std::get<std::string>(reader.next()), "012345678");
  EXPECT_EQ(std::get<std::string>(reader.next()), "");
  EXPECT_EQ(std::get<std::string>(reader.next()), "");
  EXPECT_TRUE(std::holds_alternative<ReadError>(reader.next()));
}

TEST(MeshLinkReader, ReadsALastLineWithoutLineFeedThenTheEnd) {
  auto [writer, reader_socket] = testing::socket_pair();
  ASSERT_TRUE(write_all(writer, std::string("a\0b\nlast\r", 9)).has_value());
  ::shutdown(writer.fd(), SHUT_WR);
  LinkReader reader(reader_socket);
  EXPECT_EQ(std::get<std::string>(reader.next()), std::string("a\0b", 3));  // NUL is UTF-8
  EXPECT_EQ(std::get<std::string>(reader.next()), "last\r");
  EXPECT_TRUE(std::holds_alternative<EndOfStream>(reader.next()));
}

}  // namespace
}  // namespace quorl::mesh
