// The device link's TCP listener on the IPv4 loopback address and the
// connections it accepts.
//
// Each object owns its socket descriptor (framework::FileDescriptor), closed
// when the object is destroyed, so the port stops accepting as soon as the
// listener is gone. Errors are the
// operating system's, as framework::os_error_text formats them. One thread at
// a time per object.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "framework/file_descriptor.h"

namespace quorl::devicelink {

// One accepted connection, in blocking mode.
class Connection {
 public:
  explicit Connection(framework::FileDescriptor socket) : socket_(std::move(socket)) {}

  // Receives into `buffer`, waiting no later than `until`. Gives the byte
  // count (0 at the end of the stream) or an errno value (ETIMEDOUT once
  // `until` has passed).
  std::expected<std::size_t, int> receive(std::span<char> buffer,
                                          std::chrono::steady_clock::time_point until);

  // Sends all of `bytes` as far as the peer takes them; a failure (the peer
  // gone, a full buffer for longer than the send time-out) is ignored.
  void send_all(std::string_view bytes);

 private:
  framework::FileDescriptor socket_;
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 at a port that the system chooses.
  static std::expected<LoopbackListener, std::string> bind();

  std::expected<std::uint16_t, std::string> port() const;
  std::expected<void, std::string> set_nonblocking();

  // The next waiting connection; nullopt when none waits (non-blocking mode).
  std::expected<std::optional<Connection>, std::string> accept();

 private:
  explicit LoopbackListener(framework::FileDescriptor socket) : socket_(std::move(socket)) {}
  framework::FileDescriptor socket_;
};

}  // namespace quorl::devicelink
