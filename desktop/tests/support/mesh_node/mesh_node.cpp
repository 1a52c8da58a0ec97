// mesh_node NICK PEER_NICK: starts nearby mode as NICK, waits until the peer
// PEER_NICK is linked, sends it a message and a direct frame, and waits for
// the same from it. Exits 0 when everything arrived, 1 otherwise, printing
// what it saw. Two nodes on two hosts of a simulated LAN test nearby mode
// end to end: mDNS discovery, dials, links, frames and events.
#include <chrono>
#include <cstdio>
#include <string>

#include "framework/json.h"
#include "integration/shell_test_app.h"
#include "support/netns/netns_guard.h"

namespace {

using namespace std::chrono_literals;
using framework::Json;

bool fail(const std::string& what) {
  std::fprintf(stderr, "mesh_node: %s\n", what.c_str());
  return false;
}

// Waits for an `event` whose payload `accept` likes.
template <class Accept>
std::optional<Json> wait_for(framework::headless::TestApp& app, const char* event, Accept accept,
                             std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto delivery = app.wait_event(event, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now()));
    if (delivery && accept(delivery->payload)) return delivery->payload;
  }
  return std::nullopt;
}

bool run(const std::string& nick, const std::string& peer_nick) {
  auto app = quorl::testing::start_shell_app(framework::Builder{});
  auto invoke = [&](const char* command, Json args) { return app->invoke("main", command, std::move(args)); };

  auto started = invoke("mesh_start", {{"nick", nick}});
  if (!started) return fail("mesh_start: " + started.error());
  invoke("mesh_join", {{"chans", {"lobby", nick}}});

  auto linked = wait_for(*app, "mesh:peers", [&](const Json& peers) {
    return peers.size() == 1 && peers[0]["nick"] == peer_nick && peers[0]["chans"] == Json{"lobby", peer_nick};
  }, 30s);
  if (!linked) return fail("the peer " + peer_nick + " was not linked with its channels");
  const std::string peer_id = (*linked)[0]["id"];
  std::printf("%s: linked %s as %s\n", nick.c_str(), peer_nick.c_str(), peer_id.c_str());

  auto sent = invoke("mesh_send", {{"chan", "lobby"}, {"body", "hello from " + nick}, {"kind", ""}, {"replyTo", ""}});
  if (!sent) return fail("mesh_send: " + sent.error());
  auto to = invoke("mesh_send_to", {{"peer", peer_id}, {"t", "file.offer"}, {"d", {{"from", nick}}}});
  if (!to) return fail("mesh_send_to: " + to.error());

  auto msg = wait_for(*app, "mesh:msg", [&](const Json& m) {
    return m["nick"] == peer_nick && m["body"] == "hello from " + peer_nick;
  }, 20s);
  if (!msg) return fail("no message from " + peer_nick);
  auto frame = wait_for(*app, "mesh:frame", [&](const Json& f) {
    return f["from"] == peer_id && f["nick"] == peer_nick && f["t"] == "file.offer" &&
           f["d"] == Json{{"from", peer_nick}};
  }, 20s);
  if (!frame) return fail("no direct frame from " + peer_nick);
  std::printf("%s: got %s and %s\n", nick.c_str(), msg->dump().c_str(), frame->dump().c_str());
  invoke("mesh_stop", Json::object());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  require_private_network_namespace();
  if (argc != 3) {
    std::fprintf(stderr, "usage: mesh_node NICK PEER_NICK\n");
    return 2;
  }
  return run(argv[1], argv[2]) ? 0 : 1;
}
