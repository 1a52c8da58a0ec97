#include "mesh/links.h"

#include <optional>
#include <thread>
#include <variant>

#include "framework/thread.h"
#include "mesh/classify_line.h"
#include "mesh/link_reader.h"
#include "mesh/write_frame.h"

namespace quorl::mesh {

namespace {

// A listener whose accept keeps failing (out of descriptors, say) would
// otherwise spin.
constexpr std::chrono::milliseconds kAcceptErrorPause{100};

// One link's state while it reads.
class Link {
 public:
  Link(std::shared_ptr<Mesh> mesh, std::optional<std::string> peer_id, const Socket& connection)
      : mesh_(std::move(mesh)), peer_id_(std::move(peer_id)), connection_(connection) {}

  // False when the link must end (a hi that leads back to this client).
  bool handle(ClassifiedLine line) {
    return std::visit([this](auto& reading) { return on(reading); }, line);
  }

  // When the link ends: its peer, if known, loses its link.
  void end_bookkeeping() {
    if (!peer_id_) return;
    mesh_->peers.unlink_peer(*peer_id_);
    emit_peers(*mesh_);
  }

 private:
  bool on(NearbyFrame& frame) {
    return std::visit([this](auto& variant) { return on_frame(variant); }, frame.value);
  }

  // False also when the instance has shut down and the table takes no entry.
  bool on_frame(NearbyFrame::Hi& hi) {
    if (hi.id == mesh_->id) return false;
    peer_id_ = hi.id;
    if (!mesh_->peers.upsert_hello(hi.id, std::move(hi.nick), std::move(hi.chans), connection_)) return false;
    emit_peers(*mesh_);
    return true;
  }

  // A peer announces only its own channels: a frame naming any other id (or
  // arriving before the hi) changes nothing, so no peer can rewrite another's
  // list. The event goes out all the same.
  bool on_frame(NearbyFrame::Chans& chans) {
    if (chans.id == peer_id_) mesh_->peers.update_chans(chans.id, std::move(chans.chans));
    emit_peers(*mesh_);
    return true;
  }

  bool on_frame(NearbyFrame::Msg& msg) {
    mesh_->emit("mesh:msg", to_json(msg.msg));
    return true;
  }

  bool on(PassedThroughFrame& frame) {
    if (!peer_id_) return true;
    PeerFrame peer_frame{.from = *peer_id_,
                         .nick = mesh_->peers.nick_of(*peer_id_),
                         .t = std::move(frame.t),
                         .d = std::move(frame.d)};
    mesh_->emit("mesh:frame", to_json(peer_frame));
    return true;
  }

  bool on(NotAFrame&) { return true; }

  std::shared_ptr<Mesh> mesh_;
  std::optional<std::string> peer_id_;
  const Socket& connection_;
};

// Serves one connection until it ends. `peer_id` is the id a dial expects;
// every hi from another client replaces it.
void run_link(std::shared_ptr<Mesh> mesh, std::optional<std::string> peer_id, LiveSockets::Held held) {
  const Socket& connection = held.socket();  // held until the link ends
  set_no_delay(connection);
  // The link reads and writes its hi through `connection` itself; the peer
  // table gets a writer of its own when the peer's hi arrives.
  NearbyFrame hi{NearbyFrame::Hi{.id = mesh->id, .nick = current_nick(*mesh), .chans = mesh->chans()}};
  if (!write_frame(connection, hi)) return;

  Link link(mesh, std::move(peer_id), connection);
  LinkReader reader(connection);
  for (;;) {
    LinkRead read = reader.next();
    if (std::holds_alternative<EndOfStream>(read)) break;
    if (mesh->stop) return;
    if (std::holds_alternative<ReadError>(read)) break;
    if (!link.handle(classify_line(std::get<std::string>(read)))) break;
  }
  link.end_bookkeeping();
}

}  // namespace

void run_accept_loop(std::shared_ptr<Mesh> mesh, Socket listener) {
  auto listening = mesh->sockets->hold(std::move(listener));
  if (!listening) return;
  for (;;) {
    auto connection = accept_connection(listening->socket());
    if (mesh->stop) return;
    if (!connection) {
      std::this_thread::sleep_for(kAcceptErrorPause);
      continue;
    }
    // Held before its thread starts: a shutdown from now on reaches it.
    auto held = mesh->sockets->hold(std::move(*connection));
    if (!held) return;
    framework::start_detached_thread("mesh-link", [mesh, connection = std::move(*held)]() mutable {
      run_link(std::move(mesh), std::nullopt, std::move(connection));
    });
  }
}

void dial_peer(std::shared_ptr<Mesh> mesh, std::string id, SocketAddress addr) {
  framework::start_detached_thread("mesh-dial", [mesh = std::move(mesh), id = std::move(id), addr]() mutable {
    auto socket = open_tcp_socket(addr.data()->sa_family);
    if (!socket) return;
    auto held = mesh->sockets->hold(std::move(*socket));
    if (!held || !connect_within(held->socket(), addr, kDialTimeout)) return;
    run_link(std::move(mesh), std::move(id), std::move(*held));
  });
}

}  // namespace quorl::mesh
