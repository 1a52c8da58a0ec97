/*
 * Wraps the system's socket calls: a listener is bound, asked for its port and made non-blocking,
 * then hands out connections that are read against a deadline and written to. A FileDescriptor
 * holds each socket from its creation, so an early return closes it. Receiving, sending and
 * accepting start again when a signal interrupts them (EINTR). Listener failures come back as
 * text, receive gives the bare errno value and send_all reports nothing.
 */
#include "devicelink/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <utility>

#include "framework/error.h"

namespace quorl::devicelink {
namespace {

constexpr int kBacklog = 128;
// The answer pages are far smaller than any socket buffer; this only bounds a
// peer that never reads.
constexpr timeval kSendTimeout{10, 0};

// Reads errno, so it must be called straight after the failed call, before another one can
// overwrite the value.
std::unexpected<std::string> os_error() { return std::unexpected(framework::os_error_text(errno)); }

}  // namespace

std::expected<std::size_t, int> Connection::receive(std::span<char> buffer,
                                                    std::chrono::steady_clock::time_point until) {
  using std::chrono::ceil;
  using std::chrono::milliseconds;
  for (;;) {
    // Rounded up, so 0.4 ms left still waits 1 ms; rounding down would give 0 and report the
    // time-out too early.
    const auto left = ceil<milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(ETIMEDOUT);
    pollfd ready{socket_.fd(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return std::unexpected(errno);
    if (polled <= 0) continue;  // interrupted or timed out: the clock decides
    // The socket is in blocking mode; it is poll above that bounds the wait, so recv is called
    // only once poll has reported something.
    const ssize_t got = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// The send time-out holds for each send call, not for the whole text, so a peer that keeps taking
// a little can stretch the total.
void Connection::send_all(std::string_view bytes) {
  ::setsockopt(socket_.fd(), SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone away must not raise SIGPIPE.
    const ssize_t sent = ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    // send may take only a part: if 200 of 300 bytes went out, the last 100 are offered next.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::expected<LoopbackListener, std::string> LoopbackListener::bind() {
  framework::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return os_error();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; port() reads the chosen number back and turns it from
  // network to host byte order.
  address.sin_port = 0;
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return os_error();
  }
  if (::listen(socket.fd(), kBacklog) != 0) return os_error();
  return LoopbackListener(std::move(socket));
}

std::expected<std::uint16_t, std::string> LoopbackListener::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return os_error();
  }
  return ntohs(address.sin_port);
}

std::expected<void, std::string> LoopbackListener::set_nonblocking() {
  const int flags = ::fcntl(socket_.fd(), F_GETFL);
  // Adds the flag to those already set, since F_SETFL replaces the whole set.
  if (flags < 0 || ::fcntl(socket_.fd(), F_SETFL, flags | O_NONBLOCK) != 0) return os_error();
  return {};
}

std::expected<std::optional<Connection>, std::string> LoopbackListener::accept() {
  for (;;) {
    // accept4 does not pass O_NONBLOCK on: the connection is in blocking mode.
    const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Connection(framework::FileDescriptor(fd));
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) return os_error();
  }
}

}  // namespace quorl::devicelink
