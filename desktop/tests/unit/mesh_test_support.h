// Helpers for the nearby-mode tests: a recorder for the events an instance
// emits, connected sockets, the far end of a link played by the test, and
// counts of the process's threads, descriptors and TCP sockets.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/error.h"
#include "framework/thread.h"
#include "mesh/link_reader.h"
#include "mesh/link_writer.h"
#include "mesh/links.h"
#include "mesh/mesh.h"
#include "mesh/socket.h"

namespace quorl::mesh::testing {

using namespace std::chrono_literals;

struct RecordedEvent {
  std::string event;
  framework::Json payload;
};

// Records every event; safe to feed from any thread. Its sinks keep it alive,
// so a nearby thread that outlives a test never emits into freed memory.
class EventRecorder : public std::enable_shared_from_this<EventRecorder> {
 public:
  static std::shared_ptr<EventRecorder> create() { return std::make_shared<EventRecorder>(); }

  EventSink sink() {
    return [self = shared_from_this()](std::string_view event, const framework::Json& payload) {
      {
        std::lock_guard lock(self->mutex_);
        self->events_.push_back({std::string(event), payload});
      }
      self->changed_.notify_all();
    };
  }

  std::vector<framework::Json> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<framework::Json> found;
    for (const auto& recorded : events_)
      if (recorded.event == event) found.push_back(recorded.payload);
    return found;
  }

  // Waits until `count` events named `event` have been recorded.
  bool wait_for(std::string_view event, std::size_t count = 1, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_locked(event) >= count; });
  }

  std::size_t count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    return count_locked(event);
  }

  std::size_t total() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::size_t count_locked(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& recorded : events_) n += recorded.event == event;
    return n;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;  // guarded by mutex_
};

// Two connected stream sockets (no address: the remote address of either end
// cannot be read as IPv4 or IPv6).
inline std::pair<Socket, Socket> socket_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {Socket(fds[0]), Socket(fds[1])};
}

// A listener on 127.0.0.1 at a port the system chooses.
inline Socket listen_loopback() {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto address = *SocketAddress::parse("127.0.0.1", 0);
  EXPECT_EQ(::bind(listener.fd(), address.data(), address.size()), 0);
  EXPECT_EQ(::listen(listener.fd(), 64), 0);
  return listener;
}

inline SocketAddress loopback(std::uint16_t port) { return *SocketAddress::parse("127.0.0.1", port); }

// The next connection on `listener` within `limit`; nullopt when none came.
inline std::optional<Socket> accept_within(const Socket& listener, std::chrono::milliseconds limit) {
  pollfd waiting{.fd = listener.fd(), .events = POLLIN, .revents = 0};
  if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
  auto accepted = accept_connection(listener);
  if (!accepted) return std::nullopt;
  return std::move(*accepted);
}

// Runs `mesh`'s accept loop on a loopback listener; answers its port. The
// loop ends when the instance shuts down.
inline std::uint16_t start_accepting(std::shared_ptr<Mesh> mesh) {
  Socket listener = listen_loopback();
  const std::uint16_t port = *local_port(listener);
  const auto started = framework::start_detached_thread(
      "mesh-accept", [mesh = std::move(mesh), listener = std::move(listener)]() mutable {
        run_accept_loop(std::move(mesh), std::move(listener));
      });
  EXPECT_TRUE(started.has_value());
  return port;
}

// Two ends of one loopback TCP connection: {dialled end, accepted end}.
inline std::pair<Socket, Socket> tcp_pair() {
  Socket listener = listen_loopback();
  auto dialled = connect_with_timeout(loopback(*local_port(listener)), 3s);
  EXPECT_TRUE(dialled.has_value());
  auto accepted = accept_connection(listener);
  EXPECT_TRUE(accepted.has_value());
  return {std::move(*dialled), std::move(*accepted)};
}

// The far end of a link, played by the test: it writes raw bytes and reads
// lines with a time limit.
class PeerEnd {
 public:
  explicit PeerEnd(Socket socket) : socket_(std::move(socket)), reader_(socket_) {
    timeval limit{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  PeerEnd(const PeerEnd&) = delete;
  PeerEnd& operator=(const PeerEnd&) = delete;
  static PeerEnd dial(std::uint16_t port) { return PeerEnd(*connect_with_timeout(loopback(port), 3s)); }

  void send(std::string_view bytes) { ASSERT_TRUE(write_all(socket_, bytes).has_value()); }
  // The next line; nullopt at the end of the stream or after 5 s.
  std::optional<std::string> read_line() {
    LinkRead read = reader_.next();
    if (auto* line = std::get_if<std::string>(&read)) return *line;
    return std::nullopt;
  }
  // Ends this side's sending; the other side reads the end of the stream.
  void finish() { ::shutdown(socket_.fd(), SHUT_WR); }
  // True when the other side has closed or shut down the connection.
  bool sees_end() { return std::holds_alternative<EndOfStream>(reader_.next()); }
  // Reads on until the connection ends, by its end or a reset: true; false
  // when `limit` passes without anything arriving (generous: a loaded machine
  // may hold a thread up for seconds).
  bool reads_to_end(std::chrono::seconds limit = 30s) {
    timeval wait{.tv_sec = limit.count(), .tv_usec = 0};
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (;;) {
      LinkRead read = reader_.next();
      if (auto* error = std::get_if<ReadError>(&read)) return error->text != framework::os_error_text(EAGAIN);
      if (std::holds_alternative<EndOfStream>(read)) return true;
    }
  }
  const Socket& socket() const { return socket_; }
  std::uint16_t local_port() const { return *quorl::mesh::local_port(socket_); }

 private:
  Socket socket_;
  LinkReader reader_;
};

// Sends `text` to peer `id` through its link writer and waits (at most 30 s)
// for the outcome.
inline std::expected<void, std::string> send_line(Mesh& mesh, const std::string& id, std::string text) {
  auto outcome = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto future = outcome->get_future();
  send_to_peer(mesh, id, std::make_shared<const std::string>(std::move(text)),
               [outcome](std::expected<void, std::string> result) { outcome->set_value(std::move(result)); });
  if (future.wait_for(30s) != std::future_status::ready) return std::unexpected(std::string("no outcome"));
  return future.get();
}

// Waits up to `limit` for `done` to hold; answers whether it did.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline std::size_t entries_in(const std::filesystem::path& folder) {
  std::error_code ignored;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder, ignored), {}));
}
inline std::size_t thread_count() { return entries_in("/proc/self/task"); }
inline std::size_t descriptor_count() { return entries_in("/proc/self/fd"); }

// The system's TCP states as /proc/net/tcp writes them.
inline constexpr int kTcpSynSent = 0x02;
inline constexpr int kTcpListen = 0x0A;

// The local or remote ports of the IPv4 TCP sockets in `state` in the calling
// thread's network namespace.
inline std::vector<std::uint16_t> tcp_ports(int state, bool remote = false) {
  std::ifstream table("/proc/thread-self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::vector<std::uint16_t> ports;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, st;
    fields >> slot >> local >> peer >> st;
    if (std::stoi(st, nullptr, 16) != state) continue;
    const std::string& address = remote ? peer : local;
    ports.push_back(
        static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1), nullptr, 16)));
  }
  return ports;
}

}  // namespace quorl::mesh::testing
