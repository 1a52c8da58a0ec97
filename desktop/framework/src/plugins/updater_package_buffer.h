// The update package in memory while it arrives and until it is installed:
// one anonymous memory mapping that the download fills piece by piece, and
// that a reader may follow on a thread of its own as it fills.
//
// make_room() gets the room for the next piece before it is reported: the
// first piece reserves the announced size (the caller has checked it against
// the package limit), so that the package is placed once; without one, or
// past it, the room doubles up to the limit. Growing keeps the bytes where
// they are or moves the mapping without copying them (mremap), so the peak
// memory stays near the package's size. Whole 2 MiB blocks are advised as huge
// pages: filling tens of MiB one 4 KiB page fault at a time costs more than
// receiving them over TLS, most of all in a virtual machine, where every fault
// is a trip to the hypervisor.
//
// read_along() hands every byte appended from then on, in order, to `read` on
// the thread "update-reader", so that work on the whole package (its
// signature's digest) overlaps receiving it instead of following it;
// end_reading() waits until `read` has had every byte.
//
// Errors: memory that cannot be had is a text, never an exception or the end
// of the process, e.g. "there is not enough memory for a package of
// 2305843009213693952 bytes: Cannot allocate memory (os error 12)"; so is a
// reader thread that cannot be started.
// Threads: one thread at a time calls the methods (the writer); `read` runs on
// the reader thread. The mapping moves only while the reader is not in it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "framework/thread.h"

namespace framework::detail {

class PackageBuffer {
 public:
  using Read = std::function<void(std::span<const std::uint8_t>)>;

  PackageBuffer() = default;
  ~PackageBuffer();  // a reader still running stops where it is
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;

  // Room for `more` bytes after those held, as described above.
  std::expected<void, std::string> make_room(std::size_t more, std::optional<std::uint64_t> announced,
                                             std::uint64_t limit);
  // Appends a piece that make_room() has made room for.
  void append(std::span<const std::uint8_t> piece);
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  // Once, before the first piece.
  std::expected<void, std::string> read_along(Read read);
  // After the last piece: returns once `read` has had every byte.
  void end_reading();

 private:
  std::expected<void, std::string> reserve(std::uint64_t capacity);
  void follow();
  void stop_reader(bool abandon);

  // The mapping, capacity_ bytes; owned. data_ and capacity_ change only while
  // moving_ is held, and the reader holds it while it reads.
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;  // the writer's own
  std::mutex moving_;

  Read read_;
  std::mutex reader_mutex_;
  std::condition_variable reader_wakes_;
  std::size_t published_ = 0;  // bytes the reader may have; guarded by reader_mutex_
  bool ended_ = false;         // guarded by reader_mutex_
  bool abandoned_ = false;     // guarded by reader_mutex_
  Thread reader_;
};

}  // namespace framework::detail
