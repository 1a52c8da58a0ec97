// LiveSockets: every socket of one nearby instance that a thread of it may
// wait on (the link listener, dials in flight, link connections), so that
// stopping the instance can wake them all.
//
// hold() takes a socket over and registers it; shut_down_all() shuts every
// registered socket down in both directions (a blocked accept, connect, read
// or write then returns at once) and refuses every later hold(), closing that
// socket. A Held socket is unregistered before it is closed, so a descriptor
// number is never shut down after the system has reused it.
//
// Errors: none; a failed shutdown is ignored.
// Thread-safety: thread-safe. Its mutex is taken with no other nearby lock
// held, and no call under it blocks.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "mesh/socket.h"

namespace quorl::mesh {

class LiveSockets : public std::enable_shared_from_this<LiveSockets> {
 public:
  class Held;

  static std::shared_ptr<LiveSockets> create() { return std::make_shared<LiveSockets>(); }

  // nullopt once shut_down_all() has run; the socket is closed then.
  std::optional<Held> hold(Socket socket);
  void shut_down_all();

 private:
  void release(int fd);

  std::mutex mutex_;
  bool shut_down_ = false;       // guarded by mutex_
  std::unordered_set<int> fds_;  // guarded by mutex_: the held sockets
};

// A socket registered with a LiveSockets, which it keeps alive.
class LiveSockets::Held {
 public:
  Held(Held&& other) noexcept = default;
  Held& operator=(Held&&) = delete;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held();

  const Socket& socket() const { return socket_; }

 private:
  friend class LiveSockets;
  Held(std::shared_ptr<LiveSockets> owner, Socket socket)
      : owner_(std::move(owner)), socket_(std::move(socket)) {}

  std::shared_ptr<LiveSockets> owner_;  // null once moved from
  Socket socket_;
};

}  // namespace quorl::mesh
