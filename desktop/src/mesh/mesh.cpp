/*
 * Ties one instance's stop flag, peer table and sockets together and carries lines to its peers.
 * Senders take link writers out of the peer table as shared pointers and write with the table
 * unlocked. When a write fails, they unlink that very writer and then announce the new peer list.
 */
#include "mesh/mesh.h"

#include <sodium.h>

#include <array>

#include "framework/panic.h"

namespace quorl::mesh {

Mesh::Mesh(EventSink emit, std::string id, std::string nick, std::uint16_t port)
    : id(std::move(id)), port(port), emit_(std::move(emit)), nick_(std::move(nick)) {}

void Mesh::emit(std::string_view event, const framework::Json& payload) const {
  stop.unless_set([&] {
    if (emit_) emit_(event, payload);
  });
}

void Mesh::shut_down() {
  stop.set();
  // From here on the table refuses upserts, so a hello handled late cannot register a link again.
  peers.close();
  sockets->shut_down_all();
}

std::vector<std::string> Mesh::chans() const {
  std::lock_guard lock(chans_mutex_);
  return chans_;
}

void Mesh::set_chans(std::vector<std::string> chans) {
  std::lock_guard lock(chans_mutex_);
  chans_ = std::move(chans);
}

std::string new_peer_id() {
  if (sodium_init() < 0) framework::panic("the system's random source cannot be used");
  std::array<unsigned char, 6> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  // sodium_bin2hex also writes a terminating NUL: 6 bytes need 13 chars, of which the returned
  // string keeps 12.
  std::array<char, bytes.size() * 2 + 1> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), bytes.size() * 2);
}

std::string current_nick(const Mesh& mesh) {
  std::lock_guard lock(mesh.nick_mutex_);
  return mesh.nick_;
}

void emit_peers(const Mesh& mesh) { mesh.emit("mesh:peers", to_json(mesh.peers.peer_list())); }

void broadcast_frame(Mesh& mesh, const NearbyFrame& frame) {
  // One line for every peer: the bytes are the same for each.
  const Line line = std::make_shared<const std::string>(frame_line(frame));
  bool unlinked = false;
  // links() is a snapshot; unlink_if compares the writer, so a peer that has relinked meanwhile
  // keeps its new link.
  for (const auto& [id, writer] : mesh.peers.links())
    if (!writer->write(line, nullptr)) unlinked |= mesh.peers.unlink_if(id, writer);
  if (unlinked) emit_peers(mesh);
}

void send_to_peer(Mesh& mesh, const std::string& id, Line line, WriteDone done) {
  auto writer = mesh.peers.link_of(id);
  if (!writer) return done(std::unexpected(writer.error()));
  // `done` is copied because it is still needed below; for a queued line the writer reports, and
  // calling it here too would report twice.
  auto written = (*writer)->write(std::move(line), done);
  if (written && *written == LinkWriter::Written::kQueued) return;
  if (!written && mesh.peers.unlink_if(id, *writer)) emit_peers(mesh);
  done(written ? std::expected<void, std::string>() : std::unexpected(written.error()));
}

}  // namespace quorl::mesh
