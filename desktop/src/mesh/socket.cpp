/*
 * Wraps the system's TCP calls so that each failure comes back as a value. The SocketAddress
 * functions build and read the sockaddr storage that bind and connect receive. Listening and
 * dialling both start from open_tcp_socket, and dialling goes on through connect_within, which
 * hands back a blocking socket. That mode matters to write_all, which takes a full send buffer for
 * an error, whereas write_available never waits and write_all_within polls between its calls.
 */
#include "mesh/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "framework/error.h"

namespace quorl::mesh {

namespace {

// Reads errno, so it must run straight after the failed call. The error returns build this text
// before local Sockets are destroyed, so closing a descriptor cannot change the code first.
std::string last_error() { return framework::os_error_text(errno); }

}  // namespace

SocketAddress SocketAddress::ipv4(const in_addr& address, std::uint16_t port) {
  SocketAddress result;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage_);
  v4->sin_family = AF_INET;
  v4->sin_addr = address;
  v4->sin_port = htons(port);
  return result;
}

SocketAddress SocketAddress::ipv6(const in6_addr& address, std::uint16_t port) {
  SocketAddress result;
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage_);
  v6->sin6_family = AF_INET6;
  v6->sin6_addr = address;
  v6->sin6_port = htons(port);
  return result;
}

// The copy supplies the terminating NUL that inet_pton needs and a string_view may lack. IPv4 is
// tried first; a zone suffix, as in "fe80::1%eth0", matches neither form and gives nullopt.
std::optional<SocketAddress> SocketAddress::parse(std::string_view ip, std::uint16_t port) {
  std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return ipv4(v4, port);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return ipv6(v6, port);
  return std::nullopt;
}

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr_storage& storage) {
  if (storage.ss_family != AF_INET && storage.ss_family != AF_INET6) return std::nullopt;
  SocketAddress result;
  // Copies the whole storage, so an IPv6 scope id reported by the system survives, unlike in an
  // address built by ipv6().
  result.storage_ = storage;
  return result;
}

socklen_t SocketAddress::size() const {
  return storage_.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

std::uint16_t SocketAddress::port() const {
  if (storage_.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

// Equality compares this text, so a change of format changes which addresses are equal. Scope id
// and flow information are not part of it.
std::string SocketAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (storage_.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buffer, sizeof buffer);
    return fmt::format("[{}]:{}", buffer, port());
  }
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buffer, sizeof buffer);
  return fmt::format("{}:{}", buffer, port());
}

std::expected<Socket, std::string> open_tcp_socket(int family) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error());
  return Socket(fd);
}

std::expected<Socket, std::string> listen_ipv4_any() {
  auto socket = open_tcp_socket(AF_INET);
  if (!socket) return socket;
  auto any = SocketAddress::unspecified_ipv4();
  // Port 0 lets the system pick a free port; local_port reads back which one.
  if (::bind(socket->fd(), any.data(), any.size()) != 0) return std::unexpected(last_error());
  if (::listen(socket->fd(), SOMAXCONN) != 0) return std::unexpected(last_error());
  return socket;
}

std::expected<std::uint16_t, std::string> local_port(const Socket& socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return std::unexpected(last_error());
  auto address = SocketAddress::from_sockaddr(storage);
  if (!address) return std::unexpected(framework::os_error_text(EAFNOSUPPORT));
  return address->port();
}

std::expected<Socket, std::string> accept_connection(const Socket& listener) {
  int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Socket(fd);
}

std::expected<void, std::string> connect_within(const Socket& socket, const SocketAddress& address,
                                                std::chrono::milliseconds timeout) {
  // Connect without blocking, wait for the outcome at most `timeout`, then
  // hand the link a blocking socket again.
  int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0)
    return std::unexpected(last_error());
  // An immediate success skips the wait and goes straight to restoring the flags.
  if (::connect(socket.fd(), address.data(), address.size()) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(last_error());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so with 0.9 ms left the count is 0 and the
      // attempt ends as timed out. The deadline is fixed once, so interrupted polls do not extend
      // it.
      if (left.count() <= 0) return std::unexpected(framework::os_error_text(ETIMEDOUT));
      pollfd waiting{.fd = socket.fd(), .events = POLLOUT, .revents = 0};
      int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected(last_error());
      if (ready == 0) return std::unexpected(framework::os_error_text(ETIMEDOUT));
      break;
    }
    // Poll only tells that the attempt has ended; SO_ERROR holds how, with 0 for no error.
    int outcome = 0;
    socklen_t length = sizeof outcome;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &outcome, &length) != 0)
      return std::unexpected(last_error());
    if (outcome != 0) return std::unexpected(framework::os_error_text(outcome));
    // A socket shut down while it connected reports no error of its own.
    if (!remote_address(socket)) return std::unexpected(framework::os_error_text(ENOTCONN));
  }
  // Puts back the flags read at the start. Only success gets here; connect_with_timeout drops its
  // socket on any failure.
  if (::fcntl(socket.fd(), F_SETFL, flags) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<Socket, std::string> connect_with_timeout(const SocketAddress& address,
                                                        std::chrono::milliseconds timeout) {
  auto socket = open_tcp_socket(address.data()->sa_family);
  if (!socket) return socket;
  if (auto connected = connect_within(*socket, address, timeout); !connected)
    return std::unexpected(connected.error());
  return socket;
}

std::expected<Socket, std::string> duplicate(const Socket& socket) {
  // Takes the lowest free descriptor and sets close-on-exec in the same step, so no child process
  // started meanwhile can inherit it.
  int fd = ::fcntl(socket.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error());
  return Socket(fd);
}

void shutdown_both(const Socket& socket) { ::shutdown(socket.fd(), SHUT_RDWR); }

std::optional<SocketAddress> remote_address(const Socket& socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
  return SocketAddress::from_sockaddr(storage);
}

bool set_no_delay(const Socket& socket) {
  int on = 1;
  return ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

std::expected<void, std::string> write_all(const Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    // Keeps the unsent tail: if 4 of 10 bytes were taken, the next send offers the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<std::size_t, std::string> write_available(const Socket& socket, std::string_view bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    // MSG_DONTWAIT affects this call alone. Setting O_NONBLOCK instead would also change every
    // duplicate of the connection, since they share the status flags.
    ssize_t written =
        ::send(socket.fd(), bytes.data() + taken, bytes.size() - taken, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A full buffer is a normal end here and returns the count so far; any later error returns
      // without that count.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return std::unexpected(last_error());
    }
    taken += static_cast<std::size_t>(written);
  }
  return taken;
}

std::expected<void, std::string> write_all_within(const Socket& socket, std::string_view bytes,
                                                  std::chrono::milliseconds limit) {
  // One deadline covers all rounds, however often the peer makes a little room. The first write
  // comes before the deadline check, so even a limit of 0 sends what fits at once.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    auto taken = write_available(socket, bytes);
    if (!taken) return std::unexpected(taken.error());
    bytes.remove_prefix(*taken);
    if (bytes.empty()) break;
    // Rounds up, so 0.4 ms left becomes a 1 ms poll; rounding down would give 0 and time out
    // early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(framework::os_error_text(ETIMEDOUT));
    // Room in the buffer, or an error or hang-up that the next write reports.
    pollfd waiting{.fd = socket.fd(), .events = POLLOUT, .revents = 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return std::unexpected(last_error());
  }
  return {};
}

}  // namespace quorl::mesh
