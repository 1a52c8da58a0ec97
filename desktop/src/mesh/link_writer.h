// LinkWriter: the peer table's handle of one link, through which every line
// after the link's own hi goes out, without ever making its caller wait on
// the peer.
//
// Lines go out whole and in the order given. write() sends a line at once when
// no earlier line is still waiting and the socket takes all of it; otherwise
// the line (or what is left of it) joins the writer's queue, and a "mesh-write"
// thread sends the queue, waiting for the peer to take each line; a write
// fails when the socket has not taken the whole line within kLinkWriteTimeout
// of the writer thread beginning it. The queue holds at most
// kMaxQueuedLineBytes (one line of any length is always taken).
//
// A link whose write fails (a socket error, the time-out, a full queue, or no
// writer thread to be had) is broken for good: the writer shuts its connection
// down in both directions, so the peer never reads a line glued to a broken
// one and the link's own thread ends the link with its end bookkeeping; every
// line still queued fails with the same error. close() is the table letting go
// of the link: queued lines fail with kNoLinkToPeer, and a connection on which
// a line is still being sent is shut down, since nothing may follow that line.
//
// Outcomes: write() answers a line that was sent or failed at once; a queued
// line's outcome goes to its `done`, exactly once, on the writer thread or on
// the thread that breaks or closes the writer, with no lock of the writer held.
//
// Thread-safety: thread-safe. Its mutex is taken with no other nearby lock
// held (the table hands writers out and closes them after releasing its own)
// and is never held during a blocking call or a `done`.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mesh/socket.h"

namespace quorl::mesh {

// A line that the writer thread has not handed to the socket whole within this
// long fails: the peer does not take its lines.
inline constexpr std::chrono::seconds kLinkWriteTimeout{5};
// What one link may hold queued for a peer that reads more slowly than its
// lines come.
inline constexpr std::size_t kMaxQueuedLineBytes = 16 * 1024 * 1024;

inline constexpr const char* kNoLinkToPeer = "no link to that peer";
inline constexpr const char* kPeerFallsBehind = "the peer does not keep up with its link";

using Line = std::shared_ptr<const std::string>;
using WriteDone = std::function<void(std::expected<void, std::string>)>;

class LinkWriter : public std::enable_shared_from_this<LinkWriter> {
 public:
  enum class Written { kAtOnce, kQueued };

  // A writer of its own duplicate of `connection`; nullptr when it cannot be
  // made.
  static std::shared_ptr<LinkWriter> open(const Socket& connection);
  explicit LinkWriter(Socket socket) : socket_(std::move(socket)) {}

  // kQueued: `done` gets the line's outcome later. An error: the line was not
  // sent whole, and the link is broken.
  std::expected<Written, std::string> write(Line line, WriteDone done);
  void close();
  // close(), and the connection ends for every holder in any case.
  void shut_down();

 private:
  struct Queued {
    Line line;
    std::size_t sent = 0;  // bytes of it already on the wire
    WriteDone done;
  };
  using Outcomes = std::vector<std::pair<WriteDone, std::expected<void, std::string>>>;

  // The body of the writer thread, which owns the front of the queue while
  // the queue is not empty.
  void drain();
  void finish(bool shut_down);
  // Marks the link broken, shuts it down and hands out the queued lines to
  // fail, all but a front that the writer thread owns.
  Outcomes break_locked(const std::string& error, bool writer_owns_front);
  Outcomes take_queued_locked(const std::string& error, bool writer_owns_front);
  static void answer(Outcomes outcomes);

  const Socket socket_;  // the table's own duplicate of the link's socket
  std::mutex mutex_;
  std::deque<Queued> queue_;           // guarded by mutex_; not empty while a writer thread runs
  std::size_t queued_bytes_ = 0;       // guarded by mutex_: bytes of queue_ not yet sent
  std::optional<std::string> broken_;  // guarded by mutex_: why every write now fails
};

}  // namespace quorl::mesh
