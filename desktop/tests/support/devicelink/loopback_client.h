// Test client for the device link's loopback listener: plays the browser
// with raw bytes on a real TCP connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "devicelink/loopback_listener.h"

namespace quorl::devicelink::testing {

// A connection to 127.0.0.1:port, or the errno of the failed connect.
inline std::expected<framework::FileDescriptor, int> connect_loopback(std::uint16_t port) {
  framework::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return std::unexpected(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(errno);
  }
  return socket;
}

inline bool send_bytes(const framework::FileDescriptor& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Everything the peer sends until it closes the connection.
inline std::string read_to_end(const framework::FileDescriptor& socket) {
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

// Sends `request` on a new connection and gives the whole answer, or nullopt
// when nothing listens on the port.
inline std::optional<std::string> ask_listener(std::uint16_t port, std::string_view request) {
  auto socket = connect_loopback(port);
  if (!socket) return std::nullopt;
  send_bytes(*socket, request);
  return read_to_end(*socket);
}

// The exact answer of the listener for a page titled `title` showing `text`.
inline std::string expected_answer(std::string_view title, std::string_view text) {
  std::string page =
      "<!doctype html><meta charset=utf-8><title>{T}</title><body style=\"font:15px/1.6 "
      "ui-monospace,monospace;background:#1a2138;color:#f5f1e8;display:flex;align-items:center;"
      "justify-content:center;height:100vh;margin:0\"><div style=\"text-align:center\"><h1 "
      "style=\"color:#e8517c;margin:0 0 8px\">{T}</h1><p style=\"color:#9aa3c4;margin:0\">{X}"
      "</p></div>";
  for (const auto& [marker, value] : {std::pair{"{T}", title}, {"{T}", title}, {"{X}", text}}) {
    page.replace(page.find(marker), 3, value);
  }
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

}  // namespace quorl::devicelink::testing
