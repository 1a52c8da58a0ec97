// A batch of page messages read as its parts come: the parts may cut it
// anywhere, each part is said to be taken as its reading begins (and not
// before), a short batch is read at once, and a batch found malformed early,
// or left unfinished, still ends with an answer for every call.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "page_batch_reader.h"

namespace framework::detail {
namespace {

using namespace std::chrono_literals;

// The owner's thread: what the reader posts to it, in order.
class Owner {
 public:
  struct Taken {
    std::size_t part;
  };
  using Word = std::variant<Taken, std::vector<ReadPageCall>>;

  std::unique_ptr<BatchReader> reader(std::size_t count) {
    return std::make_unique<BatchReader>(
        count, [this](std::function<void()> task) { post(std::move(task)); },
        [this](std::size_t part) { words_.push_back(Taken{part}); },
        [this](std::vector<ReadPageCall> calls) { words_.push_back(std::move(calls)); });
  }

  // Runs what was posted until a word comes; nullopt after 10 s.
  std::optional<Word> next_word() {
    while (words_.empty()) {
      std::unique_lock lock(mutex_);
      if (!posted_cv_.wait_for(lock, 10s, [this] { return !posted_.empty(); })) return std::nullopt;
      auto task = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      task();
    }
    Word word = std::move(words_.front());
    words_.pop_front();
    return word;
  }
  bool nothing_posted_within(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return !posted_cv_.wait_for(lock, wait, [this] { return !posted_.empty(); }) && words_.empty();
  }
  std::deque<Word>& words() { return words_; }

 private:
  // Notifies under the lock: once it is released, the test may end and take
  // the condition variable with it.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    posted_cv_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;  // guarded by mutex_
  std::deque<Word> words_;                    // the owner's thread only
};

std::size_t taken_part(const std::optional<Owner::Word>& word) {
  EXPECT_TRUE(word && std::holds_alternative<Owner::Taken>(*word)) << "expected a part taken";
  return word && std::holds_alternative<Owner::Taken>(*word) ? std::get<Owner::Taken>(*word).part : 999;
}

std::vector<ReadPageCall> calls_of(std::optional<Owner::Word> word) {
  EXPECT_TRUE(word && std::holds_alternative<std::vector<ReadPageCall>>(*word)) << "expected the calls";
  if (!word || !std::holds_alternative<std::vector<ReadPageCall>>(*word)) return {};
  return std::get<std::vector<ReadPageCall>>(std::move(*word));
}

TEST(FrameworkBatchReaderConcurrency, AShortBatchInOnePartIsReadAtOnce) {
  Owner owner;
  auto reader = owner.reader(2);
  reader->take(R"([{"cmd":"a"},{"cmd":"b"}])", true);
  ASSERT_EQ(owner.words().size(), 1u) << "read within take()";
  auto calls = calls_of(std::move(owner.words().front()));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]->command, "b");
}

// Cut anywhere, inside a string, an escape or a character of several bytes.
TEST(FrameworkBatchReaderConcurrency, PartsCutAnywhereMakeTheSameBatch) {
  const std::string body(200 * 1024, 'x');
  const std::string batch =
      R"([{"cmd":"send","args":{"body":")" + body + R"(","t":"é\u2028✓"}},{"cmd":"next"}])";
  for (std::size_t cuts : {2u, 3u, 7u, 64u}) {
    Owner owner;
    auto reader = owner.reader(2);
    const std::size_t size = batch.size() / cuts + 1;
    std::size_t parts = 0;
    for (std::size_t at = 0; at < batch.size(); at += size, ++parts) {
      const bool last = at + size >= batch.size();
      reader->take(batch.substr(at, size), last);
      // Each part is taken before the page sends the next.
      EXPECT_EQ(taken_part(owner.next_word()), parts) << cuts << " cuts";
    }
    auto calls = calls_of(owner.next_word());
    ASSERT_EQ(calls.size(), 2u) << cuts;
    ASSERT_TRUE(calls[0]) << calls[0].error();
    EXPECT_EQ(calls[0]->args["body"].get_ref<const std::string&>(), body);
    EXPECT_EQ(calls[0]->args["t"], "é\u2028✓");
    EXPECT_EQ(calls[1]->command, "next");
  }
}

TEST(FrameworkBatchReaderConcurrency, APartIsNotTakenBeforeItsReadingBegins) {
  Owner owner;
  auto reader = owner.reader(1);
  reader->take(R"([{"cmd":"a","args":{"pad":")" + std::string(kInlineBatchBytes, 'p'), false);
  EXPECT_EQ(taken_part(owner.next_word()), 0u);
  // The reader waits for the rest: nothing more until it comes.
  EXPECT_TRUE(owner.nothing_posted_within(100ms));
  reader->take(R"("}}])", true);
  EXPECT_EQ(taken_part(owner.next_word()), 1u);
  auto calls = calls_of(owner.next_word());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0]) << calls[0].error();
}

// Found malformed in its first part: every call has the error, and the parts
// that still come are taken, so that the page goes on to its last.
TEST(FrameworkBatchReaderConcurrency, ABatchFoundMalformedEarlyStillTakesItsParts) {
  Owner owner;
  auto reader = owner.reader(3);
  reader->take("{not a batch" + std::string(kInlineBatchBytes, ' '), false);
  EXPECT_EQ(taken_part(owner.next_word()), 0u);
  auto calls = calls_of(owner.next_word());
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) EXPECT_EQ(call.error(), "malformed page message: not valid JSON");
  reader->take("more", false);
  EXPECT_EQ(taken_part(owner.next_word()), 1u);
  reader->take("end", true);
  EXPECT_EQ(taken_part(owner.next_word()), 2u);
}

TEST(FrameworkBatchReaderConcurrency, ABatchLeftUnfinishedEnds) {
  Owner owner;
  auto reader = owner.reader(2);
  reader->take(R"([{"cmd":"a"},{"cmd":")" + std::string(kInlineBatchBytes, 'b'), false);
  EXPECT_EQ(taken_part(owner.next_word()), 0u);
  reader.reset();  // the page has gone
  auto calls = calls_of(owner.next_word());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].error(), "malformed page message: not valid JSON");
}

}  // namespace
}  // namespace framework::detail
