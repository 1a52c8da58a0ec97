// BatchReader: reads a batch of page messages (page_message.h) that arrives
// in parts, while the parts still come.
//
// A page sends a long batch as several parts, one request each, in order, and
// the next once the previous has been taken: so no request hands the engine
// more than a part to carry, and the main loop never waits long on one. The
// parts are read on the task pool as they come and never joined: the text of
// a batch of hundreds of MiB is never held whole, only the value being built
// and a part or two. take() hands over a part; `taken(part)` says that reading
// it has begun, so that its request may be answered and the page send the
// next (that is what keeps parts from piling up); `done(calls)` says that the
// batch has been read, with its `count` calls, or why each could not be.
// Both go through `post`, which runs them on the owner's thread later.
//
// A batch that comes whole in one part of at most kInlineBatchBytes is read
// at once: take() calls `done` itself before it returns, and nothing else.
// abandon() says that no more parts will come (the page has gone): reading
// ends at what has come, and `done` has the calls unread.
//
// Threads: take() and abandon() on one thread, the owner's; `post` may be
// called from the task pool.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_message.h"

namespace framework::detail {

// The most a batch may hold to be read at once, in take().
inline constexpr std::size_t kInlineBatchBytes = 64 * 1024;
// The most characters (UTF-16 code units) a page puts in one part, and so the
// most bytes one part may hold (UTF-8 takes at most 3 per such unit).
inline constexpr std::size_t kMaxPartChars = 1024 * 1024;
inline constexpr std::size_t kMaxPartBytes = 3 * kMaxPartChars;

class BatchReader {
 public:
  using Post = std::function<void(std::function<void()> task)>;
  using Taken = std::function<void(std::size_t part)>;
  using Done = std::function<void(std::vector<ReadPageCall> calls)>;

  // `count`: 1 to kMaxBatchCalls.
  BatchReader(std::size_t count, Post post, Taken taken, Done done);
  ~BatchReader();  // abandon()s
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  // The next part; `last` for the last one.
  void take(std::string part, bool last);
  void abandon();

 private:
  struct Flow;
  std::shared_ptr<Flow> flow_;
  std::size_t taken_ = 0;  // parts handed over
  bool started_ = false;   // reading on the task pool
};

}  // namespace framework::detail
