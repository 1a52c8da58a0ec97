#include "mesh/mesh.h"

#include <sodium.h>

#include <array>

#include "framework/panic.h"

namespace quorl::mesh {

Mesh::Mesh(EventSink emit, std::string id, std::string nick, std::uint16_t port)
    : emit(std::move(emit)), id(std::move(id)), port(port), nick_(std::move(nick)) {}

std::string Mesh::nick() const {
  std::lock_guard lock(nick_mutex_);
  return nick_;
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
  std::array<char, bytes.size() * 2 + 1> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), bytes.size() * 2);
}

std::string current_nick(const Mesh& mesh) { return mesh.nick(); }

void emit_peers(const Mesh& mesh) { mesh.emit("mesh:peers", to_json(mesh.peers.peer_list())); }

void broadcast_frame(Mesh& mesh, const NearbyFrame& frame) {
  // One line for every peer: the bytes are the same for each.
  if (mesh.peers.write_to_every_link(frame_line(frame))) emit_peers(mesh);
}

}  // namespace quorl::mesh
