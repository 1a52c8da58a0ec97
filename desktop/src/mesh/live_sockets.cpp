#include "mesh/live_sockets.h"

#include <sys/socket.h>

namespace quorl::mesh {

std::optional<LiveSockets::Held> LiveSockets::hold(Socket socket) {
  std::lock_guard lock(mutex_);
  if (shut_down_) return std::nullopt;
  fds_.insert(socket.fd());
  return Held(shared_from_this(), std::move(socket));
}

void LiveSockets::shut_down_all() {
  std::lock_guard lock(mutex_);
  shut_down_ = true;
  // By number: the Held sockets own their descriptors, and each stays open
  // until it is released under this lock.
  for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

void LiveSockets::release(int fd) {
  std::lock_guard lock(mutex_);
  fds_.erase(fd);
}

LiveSockets::Held::~Held() {
  if (owner_) owner_->release(socket_.fd());
}

}  // namespace quorl::mesh
