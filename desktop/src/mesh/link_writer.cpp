/*
 * Sends lines straight from write() while the queue is empty, and from a detached thread
 * otherwise. The line that makes the queue non-empty starts that thread, and drain() returns once
 * it has popped the last entry, so only one thread sends queued lines at a time. Failing and
 * closing set broken_ and take entries out under the mutex; their callbacks run through answer()
 * after it is released.
 */
#include "mesh/link_writer.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "framework/error.h"
#include "framework/thread.h"

namespace quorl::mesh {

std::shared_ptr<LinkWriter> LinkWriter::open(const Socket& connection) {
  auto handle = duplicate(connection);
  if (!handle) return nullptr;
  return std::make_shared<LinkWriter>(std::move(*handle));
}

std::expected<LinkWriter::Written, std::string> LinkWriter::write(Line line, WriteDone done) {
  Outcomes failed;
  std::optional<std::string> error;
  bool start_writer = false;
  {
    std::lock_guard lock(mutex_);
    if (broken_) return std::unexpected(*broken_);
    std::size_t sent = 0;
    if (queue_.empty()) {
      // Nothing waits before this line: the socket may take it at once.
      auto taken = write_available(socket_, *line);
      if (taken && *taken == line->size()) return Written::kAtOnce;
      if (taken)
        sent = *taken;
      else
        error = taken.error();
      start_writer = taken.has_value();
    } else if (queued_bytes_ + line->size() > kMaxQueuedLineBytes) {
      error = kPeerFallsBehind;
    }
    if (error) {
      // A non-empty queue means that its front belongs to the writer thread, which still has to
      // pop and answer it. The new line was never queued: its error is returned and its `done` is
      // not called.
      failed = break_locked(*error, !queue_.empty());
    } else {
      // If the socket took 30 of 100 bytes, 70 are counted and drain() resumes at byte 30.
      queued_bytes_ += line->size() - sent;
      queue_.push_back({std::move(line), sent, std::move(done)});
    }
  }
  answer(std::move(failed));
  if (error) return std::unexpected(*error);
  if (start_writer &&
      !framework::start_detached_thread("mesh-write", [self = shared_from_this()] { self->drain(); })) {
    std::unique_lock lock(mutex_);
    // With no thread to own the front, it is failed as well, so this line's error reaches `done`
    // although write() returns kQueued.
    failed = break_locked(framework::os_error_text(EAGAIN), false);
    lock.unlock();
    answer(std::move(failed));
  }
  return Written::kQueued;
}

void LinkWriter::drain() {
  for (;;) {
    Line line;
    std::size_t sent = 0;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;  // nothing to send: this thread alone pops the queue's front
      line = queue_.front().line;
      sent = queue_.front().sent;
    }
    // The entry stays queued during the unlocked send, so that concurrent writes line up behind
    // it.
    auto written = write_all_within(socket_, std::string_view(*line).substr(sent), kLinkWriteTimeout);
    Outcomes outcomes;
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      Queued front = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= front.line->size() - front.sent;
      outcomes.emplace_back(std::move(front.done), written);
      if (!written)
        for (auto& rest : break_locked(written.error(), false)) outcomes.push_back(std::move(rest));
      // Decided under the same lock as the pop: once the queue is empty, the next write() may
      // start another thread.
      more = !queue_.empty();
    }
    answer(std::move(outcomes));
    if (!more) return;
  }
}

void LinkWriter::close() { finish(false); }

void LinkWriter::shut_down() { finish(true); }

void LinkWriter::finish(bool shut_down) {
  Outcomes failed;
  {
    std::lock_guard lock(mutex_);
    if (!broken_) broken_ = kNoLinkToPeer;
    // A line still being sent may be cut off: nothing may follow it.
    if (shut_down || !queue_.empty()) shutdown_both(socket_);
    failed = take_queued_locked(kNoLinkToPeer, !queue_.empty());
  }
  answer(std::move(failed));
}

LinkWriter::Outcomes LinkWriter::break_locked(const std::string& error, bool writer_owns_front) {
  if (!broken_) broken_ = error;
  shutdown_both(socket_);
  return take_queued_locked(error, writer_owns_front);
}

LinkWriter::Outcomes LinkWriter::take_queued_locked(const std::string& error, bool writer_owns_front) {
  Outcomes failed;
  // With three entries and an owned front, the last two fail; the front's unsent bytes stay
  // counted until drain() pops it.
  const auto first = queue_.begin() + (writer_owns_front && !queue_.empty() ? 1 : 0);
  for (auto it = first; it != queue_.end(); ++it) {
    queued_bytes_ -= it->line->size() - it->sent;
    failed.emplace_back(std::move(it->done), std::unexpected(error));
  }
  queue_.erase(first, queue_.end());
  return failed;
}

void LinkWriter::answer(Outcomes outcomes) {
  for (auto& [done, outcome] : outcomes)
    if (done) done(std::move(outcome));
}

}  // namespace quorl::mesh
