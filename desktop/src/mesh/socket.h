// TCP sockets for nearby links: an owning handle, socket addresses, and the
// few blocking operations the links and the peer table need.
//
// Errors are the system's message plus " (os error N)" (framework::os_error_text),
// except a write that the socket accepts no bytes of: "failed to write whole
// buffer". Every function is safe on any thread; one Socket must not be moved
// or destroyed while another thread uses it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorl::mesh {

// Owns one file descriptor of a socket and closes it on destruction. Several
// Sockets may hold duplicates of one connection: closing one leaves the
// connection open for the others; shutdown_both ends it for all of them.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }

 private:
  int fd_;
};

// An IPv4 or IPv6 address with a port.
class SocketAddress {
 public:
  static SocketAddress ipv4(const in_addr& address, std::uint16_t port);
  // Flow information and scope id 0: a link-local address names no interface.
  static SocketAddress ipv6(const in6_addr& address, std::uint16_t port);
  // 0.0.0.0 port 0: where a peer whose address could not be read is recorded.
  static SocketAddress unspecified_ipv4() { return ipv4(in_addr{}, 0); }
  // A numeric IPv4 or IPv6 address; nullopt for anything else.
  static std::optional<SocketAddress> parse(std::string_view ip, std::uint16_t port);
  // nullopt for a family other than IPv4 and IPv6.
  static std::optional<SocketAddress> from_sockaddr(const sockaddr_storage& storage);

  const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t size() const;
  std::uint16_t port() const;
  // "192.0.2.1:4000" or "[fe80::1]:4000".
  std::string text() const;
  bool operator==(const SocketAddress& other) const { return text() == other.text(); }

 private:
  sockaddr_storage storage_{};
};

// A listener on 0.0.0.0 (IPv4 only) at a port the system chooses.
std::expected<Socket, std::string> listen_ipv4_any();
std::expected<std::uint16_t, std::string> local_port(const Socket& socket);
// Blocks until a connection arrives.
std::expected<Socket, std::string> accept_connection(const Socket& listener);
// An unconnected TCP socket of the address family AF_INET or AF_INET6.
std::expected<Socket, std::string> open_tcp_socket(int family);
// Connects `socket` to `address`; gives up after `timeout` with the text of
// ETIMEDOUT. A socket shut down while it connects fails at once.
std::expected<void, std::string> connect_within(const Socket& socket, const SocketAddress& address,
                                                std::chrono::milliseconds timeout);
// open_tcp_socket, then connect_within.
std::expected<Socket, std::string> connect_with_timeout(const SocketAddress& address,
                                                        std::chrono::milliseconds timeout);

// A second handle of the same connection.
std::expected<Socket, std::string> duplicate(const Socket& socket);
// Ends the connection in both directions for every handle; errors are ignored.
void shutdown_both(const Socket& socket);
std::optional<SocketAddress> remote_address(const Socket& socket);

bool set_no_delay(const Socket& socket);

// Writes all of `bytes`: retries after a partial or interrupted write; stops at
// the first other error. Never raises SIGPIPE. Part of the bytes may have been
// sent when it fails.
std::expected<void, std::string> write_all(const Socket& socket, std::string_view bytes);
// Writes as much of `bytes` as the socket takes without waiting: the number of
// bytes taken (fewer than all, or 0, when its send buffer is full), or the
// error. Never raises SIGPIPE.
std::expected<std::size_t, std::string> write_available(const Socket& socket, std::string_view bytes);
// Writes all of `bytes`, waiting for room in the send buffer, but fails with
// the text of ETIMEDOUT when the socket has not taken all of them within
// `limit`. Otherwise as write_all.
std::expected<void, std::string> write_all_within(const Socket& socket, std::string_view bytes,
                                                  std::chrono::milliseconds limit);

}  // namespace quorl::mesh
