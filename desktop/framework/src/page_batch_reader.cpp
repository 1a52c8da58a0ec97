#include "page_batch_reader.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <istream>
#include <mutex>
#include <streambuf>
#include <utility>

#include "task_pool.h"

namespace framework::detail {

// What the owner and the reading task share: the parts on their way, and the
// owner's callbacks.
struct BatchReader::Flow {
  std::size_t count;
  Post post;
  Taken taken;
  Done done;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> parts;  // guarded by mutex: handed over, not yet read
  std::size_t parts_read = 0;     // guarded by mutex: parts the reader has begun
  bool closed = false;            // guarded by mutex: no part comes after those handed over
  bool finished = false;          // guarded by mutex: the reader has stopped reading

  // Runs on the task pool: reads the batch as its parts come.
  void read();
  // The reader's next part, waiting for it; false when none will come.
  bool next_part(std::string& part);
  void say_taken(std::size_t part) {
    post([taken = taken, part] { taken(part); });
  }
};

namespace {

// The parts of a batch as one stream, a part at a time.
class PartsBuffer final : public std::streambuf {
 public:
  explicit PartsBuffer(const std::function<bool(std::string&)>& next) : next_(next) {}

 private:
  int_type underflow() override {
    do {
      if (!next_(part_)) return traits_type::eof();
    } while (part_.empty());
    setg(part_.data(), part_.data(), part_.data() + part_.size());
    return traits_type::to_int_type(part_[0]);
  }

  const std::function<bool(std::string&)>& next_;
  std::string part_;
};

}  // namespace

bool BatchReader::Flow::next_part(std::string& part) {
  std::size_t number = 0;
  {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [this] { return !parts.empty() || closed; });
    if (parts.empty()) return false;
    part = std::move(parts.front());
    parts.pop_front();
    number = parts_read++;
  }
  say_taken(number);
  return true;
}

void BatchReader::Flow::read() {
  std::vector<ReadPageCall> calls;
  try {
    const std::function<bool(std::string&)> next = [this](std::string& part) { return next_part(part); };
    PartsBuffer buffer(next);
    std::istream batch(&buffer);
    calls = read_page_batch(batch, count);
  } catch (const std::exception& error) {
    calls.assign(count, std::unexpected(std::string("the page message could not be read: ") + error.what()));
  }
  // Parts that came after the reading stopped (it found the batch malformed)
  // are taken all the same, so that the page goes on to the end.
  std::size_t first_unread = 0, unread = 0;
  {
    std::lock_guard lock(mutex);
    finished = true;
    first_unread = parts_read;
    unread = parts.size();
    parts_read += unread;
    parts.clear();
  }
  for (std::size_t part = first_unread; part < first_unread + unread; ++part) say_taken(part);
  post([done = done, calls = std::move(calls)]() mutable { done(std::move(calls)); });
}

BatchReader::BatchReader(std::size_t count, Post post, Taken taken, Done done)
    : flow_(std::make_shared<Flow>(count, std::move(post), std::move(taken), std::move(done))) {}

BatchReader::~BatchReader() { abandon(); }

void BatchReader::take(std::string part, bool last) {
  const std::size_t number = taken_++;
  if (number == 0 && last && part.size() <= kInlineBatchBytes) {
    // `done` may let go of this reader: the flow stays until it returns.
    const std::shared_ptr<Flow> flow = flow_;
    flow->done(read_page_batch(part, flow->count));
    return;
  }
  bool read_already = false;
  {
    std::lock_guard lock(flow_->mutex);
    if (flow_->finished) {
      read_already = true;
      ++flow_->parts_read;
    } else {
      flow_->parts.push_back(std::move(part));
      flow_->closed = last;
    }
  }
  if (read_already) {
    flow_->say_taken(number);
    return;
  }
  flow_->arrived.notify_one();
  if (!std::exchange(started_, true)) spawn_task([flow = flow_] { flow->read(); });
}

void BatchReader::abandon() {
  {
    std::lock_guard lock(flow_->mutex);
    flow_->closed = true;
  }
  flow_->arrived.notify_one();
}

}  // namespace framework::detail
