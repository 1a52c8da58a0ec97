// A tiny HTTP server for tests that need an exact, possibly senseless answer:
// it listens on 127.0.0.1 at a port the system chooses, answers every request
// with the same raw bytes, closes the connection, and records what came in.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devicelink/loopback_listener.h"

namespace quorl::devicelink::testing {

struct RecordedRequest {
  std::string head;  // request line and header lines, through the empty line
  std::string body;
};

// "HTTP/1.1 <status_line>" with a JSON body and its length.
inline std::string json_response(std::string_view status_line, std::string_view body) {
  return "HTTP/1.1 " + std::string(status_line) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

class StubHttpServer {
 public:
  explicit StubHttpServer(std::string response)
      : response_(std::move(response)),
        listener_(LoopbackListener::bind().value()),
        port_(listener_.port().value()),
        thread_([this](std::stop_token stop) { serve(stop); }) {}

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(std::stop_token stop) {
    listener_.set_nonblocking().value();
    while (!stop.stop_requested()) {
      auto accepted = listener_.accept();
      if (!accepted || !*accepted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      Connection connection = std::move(**accepted);
      RecordedRequest request = read_request(connection);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      connection.send_all(response_);
    }
  }

  static RecordedRequest read_request(Connection& connection) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string received;
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    char buffer[4096];
    for (;;) {
      if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        head_end += 4;
        body_length = content_length(received.substr(0, head_end));
      }
      if (head_end != std::string::npos && received.size() >= head_end + body_length) break;
      const auto got = connection.receive(buffer, until);
      if (!got || *got == 0) break;
      received.append(buffer, *got);
    }
    if (head_end == std::string::npos) return {received, ""};
    return {received.substr(0, head_end), received.substr(head_end)};
  }

  static std::size_t content_length(std::string head) {
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
  }

  const std::string response_;
  LoopbackListener listener_;  // used by the serving thread only
  const std::uint16_t port_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;  // guarded by mutex_
  std::jthread thread_;                    // last: stops and joins before the rest goes
};

}  // namespace quorl::devicelink::testing
