/*
 * Keeps one growing memory mapping for a writer thread and lets a second thread read along behind
 * it. append() copies a piece in and publishes the new size under reader_mutex_; follow() picks
 * that size up and hands the new bytes to the callback. Growing and reading both hold moving_, so
 * the mapping cannot move away beneath a running callback.
 */
#include "plugins/updater_package_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "framework/error.h"
#include "framework/thread.h"

namespace framework::detail {
namespace {

// Only a hint: a refusal changes nothing.
void advise_huge_pages(std::uint8_t* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Rounds inwards to whole 2 MiB blocks: a mapping from 3 MiB to 9 MiB is advised from 4 to 8, a
  // small one not at all.
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string no_memory_text(std::uint64_t size, int error) {
  return fmt::format("there is not enough memory for a package of {} bytes: {}", size, os_error_text(error));
}

}  // namespace

PackageBuffer::~PackageBuffer() {
  stop_reader(/*abandon=*/true);
  if (data_ != nullptr) munmap(data_, capacity_);
}

std::expected<void, std::string> PackageBuffer::make_room(std::size_t more,
                                                          std::optional<std::uint64_t> announced,
                                                          std::uint64_t limit) {
  const std::uint64_t needed = std::uint64_t{size_} + more;
  if (needed <= capacity_) return {};
  // With 64 MiB held and a limit of 100 MiB, the next growth asks for 100, not 128. The larger of
  // this and `needed` is reserved, which covers a first piece without an announced size, where
  // doubling zero gives zero.
  const std::uint64_t wanted =
      size_ == 0 && announced ? *announced : std::min<std::uint64_t>(2 * std::uint64_t{capacity_}, limit);
  return reserve(std::max(needed, wanted));
}

void PackageBuffer::append(std::span<const std::uint8_t> piece) {
  if (piece.empty()) return;
  std::memcpy(data_ + size_, piece.data(), piece.size());
  size_ += piece.size();
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(reader_mutex_);
    // Published only after the copy, so the reader never sees a size whose bytes are not yet
    // written.
    published_ = size_;
  }
  reader_wakes_.notify_one();
}

std::expected<void, std::string> PackageBuffer::reserve(std::uint64_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max())
    return std::unexpected(no_memory_text(capacity, ENOMEM));
  const auto length = static_cast<std::size_t>(capacity);
  std::lock_guard still(moving_);
  void* grown = data_ == nullptr
                    ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : mremap(data_, capacity_, length, MREMAP_MAYMOVE);
  // A failed mremap leaves the old mapping in place, and the members still describe it.
  if (grown == MAP_FAILED) return std::unexpected(no_memory_text(capacity, errno));
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = length;
  advise_huge_pages(data_, capacity_);
  return {};
}

std::expected<void, std::string> PackageBuffer::read_along(Read read) {
  read_ = std::move(read);
  auto reader = start_thread("update-reader", [this] { follow(); });
  if (!reader) {
    return std::unexpected(fmt::format("the package reader could not start: {}", reader.error().message()));
  }
  reader_ = std::move(*reader);
  return {};
}

void PackageBuffer::follow() {
  std::size_t done = 0;
  while (true) {
    std::size_t until = 0;
    {
      std::unique_lock lock(reader_mutex_);
      reader_wakes_.wait(lock, [&] { return abandoned_ || ended_ || published_ > done; });
      // An ordinary end still delivers what was published last; abandoning skips it.
      if (abandoned_ || (ended_ && published_ == done)) return;
      until = published_;
    }
    // Taken after reader_mutex_ is released, so a slow callback holds up growth but not append().
    std::lock_guard still(moving_);
    read_({data_ + done, until - done});
    done = until;
  }
}

void PackageBuffer::end_reading() { stop_reader(/*abandon=*/false); }

void PackageBuffer::stop_reader(bool abandon) {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(reader_mutex_);
    ended_ = true;
    abandoned_ = abandon;
  }
  reader_wakes_.notify_one();
  reader_.join();
  // Cleared only after the join, because follow() calls it without a lock.
  read_ = nullptr;
}

}  // namespace framework::detail
