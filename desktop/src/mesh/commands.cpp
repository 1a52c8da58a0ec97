#include "mesh/commands.h"

#include <memory>
#include <mutex>
#include <utility>

#include "framework/thread.h"
#include "mesh/discovery.h"
#include "mesh/links.h"
#include "mesh/mdns_responder.h"
#include "mesh/mesh.h"
#include "mesh/message_time.h"

namespace quorl::mesh {

namespace {

constexpr const char* kNotRunning = "nearby mode is not running";

// The process-wide slot: nearby mode runs while it holds an instance. Only the
// commands take its lock, each for its whole run; the instance's threads hold
// their own references and never touch the slot.
struct MeshSlot {
  std::mutex mutex;
  std::shared_ptr<Mesh> mesh;  // guarded by mutex
  framework::Thread accept;    // guarded by mutex: the instance's accept thread
};

MeshSlot& mesh_slot() {
  // Never destroyed: detached nearby threads may outlive static destruction.
  static MeshSlot& slot = *new MeshSlot;
  return slot;
}

EventSink events_of(const framework::AppHandle& app) {
  return [app](std::string_view event, const framework::Json& payload) { app.emit(event, payload); };
}

}  // namespace

std::expected<framework::Json, std::string> mesh_start(const framework::AppHandle& app, std::string nick) {
  MeshSlot& slot = mesh_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.mesh) return to_json(StartReply{slot.mesh->id});

  auto listener = listen_ipv4_any();
  if (!listener) return std::unexpected(listener.error());
  auto port = local_port(*listener);
  if (!port) return std::unexpected(port.error());
  auto mesh = std::make_shared<Mesh>(events_of(app), new_peer_id(), std::move(nick), *port);
  auto responder = MdnsResponder::create();
  if (!responder) return std::unexpected(responder.error());
  register_service(*mesh, **responder);

  // A thread that cannot be started is left out; nearby mode runs without it.
  // The accept thread is joined by mesh_stop, so that no listener outlives
  // nearby mode.
  auto accept = framework::start_thread("mesh-accept", [mesh, listener = std::move(*listener)]() mutable {
    run_accept_loop(std::move(mesh), std::move(listener));
  });
  if (accept) slot.accept = std::move(*accept);
  framework::start_detached_thread("mesh-browse",
                                   [mesh, responder = *responder] { run_browse(mesh, responder); });
  framework::start_detached_thread("mesh-announce",
                                   [mesh, responder = *responder] { run_announce(mesh, responder); });
  slot.mesh = mesh;
  return to_json(StartReply{mesh->id});
}

void mesh_stop() {
  MeshSlot& slot = mesh_slot();
  std::lock_guard lock(slot.mutex);
  const std::shared_ptr<Mesh> mesh = std::exchange(slot.mesh, nullptr);
  if (!mesh) return;
  // Every socket is shut down, so the accept thread ends at once.
  mesh->shut_down();
  if (slot.accept.joinable()) slot.accept.join();
}

void mesh_join(std::vector<std::string> chans) {
  MeshSlot& slot = mesh_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.mesh) return;
  slot.mesh->set_chans(chans);
  broadcast_frame(*slot.mesh,
                  NearbyFrame{NearbyFrame::Chans{.id = slot.mesh->id, .chans = std::move(chans)}});
}

std::expected<framework::Json, std::string> mesh_send(std::string chan, std::string body, std::string kind,
                                                      std::string reply_to) {
  MeshSlot& slot = mesh_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.mesh) return std::unexpected(std::string(kNotRunning));
  MeshMsg msg{.id = "n_" + new_peer_id(),
              .chan = std::move(chan),
              .nick = current_nick(*slot.mesh),
              .body = std::move(body),
              .ts = message_time_text(std::chrono::system_clock::now()),
              .kind = std::move(kind),
              .reply_to = std::move(reply_to)};
  broadcast_frame(*slot.mesh, NearbyFrame{NearbyFrame::Msg{msg}});
  return to_json(msg);
}

void mesh_send_to(std::string peer, std::string t, framework::Json d, SendToAnswer answer) {
  MeshSlot& slot = mesh_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.mesh) return answer(std::unexpected(std::string(kNotRunning)));
  // The whole line is ready before the table's lock is taken.
  auto line = std::make_shared<const std::string>(passed_through_line(t, framework::SortedJson(d)));
  send_to_peer(*slot.mesh, peer, std::move(line), std::move(answer));
}

framework::Json mesh_peers() {
  MeshSlot& slot = mesh_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.mesh) return framework::Json::array();
  return to_json(slot.mesh->peers.peer_list());
}

}  // namespace quorl::mesh
