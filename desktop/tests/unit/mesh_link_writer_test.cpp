// A link's writer over loopback TCP: lines at once or queued, always in order,
// and what becomes of a link whose peer stops reading (the test holds the far
// end and reads, or does not).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "mesh/link_writer.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using testing::PeerEnd;
using testing::tcp_pair;
using Outcome = std::expected<void, std::string>;

Line line_of(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// Collects the outcomes of queued lines.
class Outcomes {
 public:
  WriteDone done() {
    return [this](Outcome outcome) {
      std::lock_guard lock(mutex_);
      outcomes_.push_back(std::move(outcome));
      changed_.notify_all();
    };
  }
  // The first `count` outcomes, waiting for them up to 30 s.
  std::vector<Outcome> wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return outcomes_.size() >= count; });
    return outcomes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;  // guarded by mutex_
};

// Everything the far end reads until the connection ends.
std::string read_to_end(const Socket& far) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::recv(far.fd(), buffer, sizeof buffer, 0);
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// A connection with small socket buffers, and a line far bigger than they
// hold: a peer that does not read leaves most of it unsent.
std::pair<Socket, Socket> small_buffered_pair() {
  auto [near, far] = tcp_pair();
  const int size = 64 * 1024;
  EXPECT_EQ(::setsockopt(near.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
  EXPECT_EQ(::setsockopt(far.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
  return {std::move(near), std::move(far)};
}
const std::string kHugeLine = std::string(4 * 1024 * 1024 - 1, 'x') + "\n";

TEST(MeshLinkWriter, SendsAtOnceWhatTheSocketTakes) {
  auto [near, far] = tcp_pair();
  auto writer = LinkWriter::open(near);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->write(line_of("one\n"), nullptr), LinkWriter::Written::kAtOnce);
  EXPECT_EQ(PeerEnd(std::move(far)).read_line(), "one");
}

TEST(MeshLinkWriter, KeepsTheOrderOfLinesThroughTheQueue) {
  auto [near, far] = tcp_pair();
  auto writer = LinkWriter::open(near);
  Outcomes outcomes;
  constexpr int kLines = 200;  // 200 lines of 64 KiB: more than the socket holds
  int queued = 0;
  for (int i = 0; i < kLines; ++i) {
    auto written =
        writer->write(line_of(fmt::format("{:05} {}\n", i, std::string(65536, 'a'))), outcomes.done());
    ASSERT_TRUE(written.has_value());
    queued += *written == LinkWriter::Written::kQueued;
  }
  ASSERT_GT(queued, 0) << "no line waited: the test shows nothing";
  PeerEnd reader(std::move(far));
  for (int i = 0; i < kLines; ++i) {
    auto line = reader.read_line();
    ASSERT_TRUE(line) << i;
    EXPECT_EQ(line->substr(0, 6), fmt::format("{:05} ", i));
    EXPECT_EQ(line->size(), 6u + 65536u);
  }
  auto answered = outcomes.wait(queued);
  ASSERT_EQ(answered.size(), static_cast<std::size_t>(queued));
  for (const auto& outcome : answered) EXPECT_TRUE(outcome.has_value());
}

// A writer whose peer reads nothing: a huge line is on its way, part of it
// sent, and the line "next" waits behind it.
struct StalledLink {
  StalledLink() {
    auto [near_end, far_end] = small_buffered_pair();
    near = std::move(near_end);
    far = std::move(far_end);
    writer = LinkWriter::open(near);
    EXPECT_EQ(writer->write(line_of(kHugeLine), outcomes.done()), LinkWriter::Written::kQueued);
    EXPECT_EQ(writer->write(line_of("next\n"), outcomes.done()), LinkWriter::Written::kQueued);
  }

  Socket near{-1};
  Socket far{-1};
  std::shared_ptr<LinkWriter> writer;
  Outcomes outcomes;
};

// The peer takes nothing for the time-out: the line that waits fails, so do
// the lines behind it and every later one, and the connection ends after the
// part of the line that went out; the next line is never glued to it.
TEST(MeshLinkWriter, APeerThatTakesNothingBreaksTheLinkWithoutAGluedLine) {
  StalledLink link;
  const std::string timed_out = framework::os_error_text(ETIMEDOUT);
  EXPECT_EQ(link.outcomes.wait(2),
            (std::vector<Outcome>{std::unexpected(timed_out), std::unexpected(timed_out)}));
  EXPECT_EQ(link.writer->write(line_of("later\n"), nullptr), std::unexpected(timed_out));

  const std::string received = read_to_end(link.far);
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), kHugeLine.size() - 1);
  EXPECT_EQ(received.find_first_not_of('x'), std::string::npos) << "more than a part of the broken line";
}

TEST(MeshLinkWriter, AQueueBeyondItsBoundBreaksTheLink) {
  auto [near, far] = small_buffered_pair();
  auto writer = LinkWriter::open(near);
  Outcomes outcomes;
  const std::string chunk(1024 * 1024 - 1, 'c');
  std::size_t queued = 0;
  std::expected<LinkWriter::Written, std::string> written;
  for (int i = 0; i < 64 && (written = writer->write(line_of(chunk + "\n"), outcomes.done())); ++i)
    queued += *written == LinkWriter::Written::kQueued;
  EXPECT_EQ(written, std::unexpected(std::string(kPeerFallsBehind)));
  EXPECT_LE(queued, kMaxQueuedLineBytes / chunk.size() + 1);
  // Every queued line is answered, none of them as sent whole after the break.
  auto answered = outcomes.wait(queued);
  EXPECT_EQ(answered.size(), queued);
  const std::string received = read_to_end(far);
  EXPECT_EQ(received.find_first_not_of("c\n"), std::string::npos);
}

TEST(MeshLinkWriter, ClosingFailsQueuedLinesAndCutsALineInFlight) {
  StalledLink link;
  link.writer->close();
  // The waiting line is answered at once; the one in flight fails as its
  // connection is shut down, not after the time-out.
  auto answered = link.outcomes.wait(2);
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(std::ranges::count(answered, Outcome(std::unexpected(std::string(kNoLinkToPeer)))), 1);
  for (const auto& outcome : answered) {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_NE(outcome.error(), framework::os_error_text(ETIMEDOUT));
  }
  EXPECT_EQ(read_to_end(link.far).find_first_not_of('x'), std::string::npos);
}

TEST(MeshLinkWriter, ClosingAnIdleWriterLeavesTheConnectionToTheLink) {
  auto [near, far] = tcp_pair();
  auto writer = LinkWriter::open(near);
  writer->close();
  EXPECT_EQ(writer->write(line_of("x\n"), nullptr), std::unexpected(std::string(kNoLinkToPeer)));
  ASSERT_TRUE(write_all(near, "from the link\n").has_value());
  EXPECT_EQ(PeerEnd(std::move(far)).read_line(), "from the link");
}

// Lines go out while the far end reads slowly and the table lets go of the
// link at some point: every line is answered once, the far end reads whole
// lines in order with no gap and nothing glued, and whatever was answered as
// sent arrived whole.
TEST(MeshLinkWriterConcurrency, ClosingWhileLinesGoOutNeverGluesOrLosesAnAnswer) {
  for (int round = 0; round < 10; ++round) {
    auto [near, far] = small_buffered_pair();
    auto writer = LinkWriter::open(near);
    constexpr int kLines = 300;
    enum Fate { kUnknown, kSent, kFailed };
    std::vector<std::atomic<int>> fates(kLines);
    std::vector<std::atomic<int>> answers(kLines);
    std::string received;
    std::thread reader([&, &far = far] {
      char buffer[4096];
      for (ssize_t got; (got = ::recv(far.fd(), buffer, sizeof buffer, 0)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(50us);
      }
    });
    std::thread closer([&, delay = std::chrono::microseconds(round * 700)] {
      std::this_thread::sleep_for(delay);
      writer->close();
    });
    for (int i = 0; i < kLines; ++i) {
      auto line = line_of(fmt::format("{:05} {}\n", i, std::string(1000 + 97 * (i % 50), 'v')));
      auto written = writer->write(line, [&, i](Outcome outcome) {
        ++answers[i];
        fates[i] = outcome ? kSent : kFailed;
      });
      if (!written)
        fates[i] = kFailed;
      else if (*written == LinkWriter::Written::kAtOnce)
        fates[i] = kSent;
    }
    closer.join();
    ASSERT_TRUE(testing::eventually([&] {
      for (int i = 0; i < kLines; ++i)
        if (fates[i] == kUnknown) return false;
      return true;
    }));
    ::shutdown(near.fd(), SHUT_RDWR);  // ends the reader when the close left the connection open
    reader.join();

    int whole = 0;
    std::string_view rest = received;
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; ++whole) {
      ASSERT_EQ(rest.substr(0, 6), fmt::format("{:05} ", whole)) << "round " << round;
      rest.remove_prefix(end + 1);
    }
    EXPECT_EQ(rest.find_first_not_of("0123456789 v"), std::string_view::npos);
    for (int i = 0; i < kLines; ++i) {
      EXPECT_LE(answers[i].load(), 1) << i;
      EXPECT_EQ(fates[i] == kSent, i < whole) << "line " << i << " of round " << round;
    }
  }
}

}  // namespace
}  // namespace quorl::mesh
