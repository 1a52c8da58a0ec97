// Nearby mode: the cost of reading a realistic mix of received lines against
// the JSON library parsing the same lines, and of a broadcast to 32 linked
// loopback peers against 32 plain sends of the same line. Prints the ratios
// with their targets; nothing here fails on a figure.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mesh/classify_line.h"
#include "mesh/mesh.h"

namespace quorl::mesh {
namespace {

std::string random_base64(std::size_t bytes, std::mt19937& random) {
  std::vector<unsigned char> raw(bytes);
  for (auto& byte : raw) byte = static_cast<unsigned char>(random());
  std::string text(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

// What a link carries while two people chat and one sends files: chat
// messages, and file chunks of 16 to 64 KiB passed through between the cores.
const std::vector<std::string>& line_mix() {
  static const std::vector<std::string> lines = [] {
    std::mt19937 random(7);
    std::vector<std::string> mix;
    for (int i = 0; i < 40; ++i) {
      MeshMsg msg{"n_0123456789ab",
                  "lobby",
                  "ann",
                  "message number " + std::to_string(i) + " with some text",
                  "2024-05-01T12:00:00Z",
                  i % 3 ? "" : "me",
                  i % 5 ? "" : "n_ba9876543210"};
      std::string line = frame_line({NearbyFrame::Msg{msg}});
      line.pop_back();
      mix.push_back(std::move(line));
    }
    for (std::size_t kib : {16, 24, 32, 48, 64}) {
      framework::SortedJson chunk = {
          {"id", "f_1234"}, {"seq", kib}, {"data", random_base64(kib * 1024, random)}};
      std::string line = passed_through_line("file.chunk", chunk);
      line.pop_back();
      mix.push_back(std::move(line));
    }
    return mix;
  }();
  return lines;
}

std::int64_t mix_bytes() {
  std::int64_t bytes = 0;
  for (const auto& line : line_mix()) bytes += static_cast<std::int64_t>(line.size());
  return bytes;
}

void BM_ClassifyLineMix(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& line : line_mix()) benchmark::DoNotOptimize(classify_line(line));
  state.SetBytesProcessed(state.iterations() * mix_bytes());
}
BENCHMARK(BM_ClassifyLineMix);

void BM_JsonParseMix(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& line : line_mix()) benchmark::DoNotOptimize(framework::SortedJson::parse(line));
  state.SetBytesProcessed(state.iterations() * mix_bytes());
}
BENCHMARK(BM_JsonParseMix);

constexpr int kPeers = 32;

// An instance with kPeers linked loopback peers, whose far ends a thread
// drains so that writes never wait for the reader.
class LinkedPeers {
 public:
  LinkedPeers() {
    auto listener = listen_ipv4_any();
    const std::uint16_t port = *local_port(*listener);
    for (int i = 0; i < kPeers; ++i) {
      auto dialled = connect_with_timeout(*SocketAddress::parse("127.0.0.1", port), std::chrono::seconds(3));
      auto accepted = accept_connection(*listener);
      set_no_delay(*accepted);
      mesh_.peers.upsert_hello("peer" + std::to_string(i), "nick", {}, *accepted);
      links_.push_back(std::move(*accepted));
      far_.push_back(std::move(*dialled));
    }
    drain_ = std::thread([this] { drain(); });
  }
  ~LinkedPeers() {
    stop_ = true;
    drain_.join();
  }

  Mesh& mesh() { return mesh_; }
  const std::vector<Socket>& links() const { return links_; }

 private:
  void drain() {
    std::vector<pollfd> fds;
    for (const auto& socket : far_) fds.push_back({socket.fd(), POLLIN, 0});
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (auto& fd : fds)
        if (fd.revents & POLLIN) (void)::recv(fd.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    }
  }

  Mesh mesh_{[](std::string_view, const framework::Json&) {}, "a1b2c3d4e5f6", "ann", 0};
  std::vector<Socket> links_;  // the links' own ends, as the link threads would hold them
  std::vector<Socket> far_;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

const NearbyFrame kMessage{NearbyFrame::Msg{
    MeshMsg{"n_0123456789ab", "lobby", "ann", "a short chat message", "2024-05-01T12:00:00Z", "", ""}}};

void BM_BroadcastTo32Peers(benchmark::State& state) {
  LinkedPeers peers;
  for (auto _ : state) broadcast_frame(peers.mesh(), kMessage);
}
BENCHMARK(BM_BroadcastTo32Peers)->UseRealTime();

void BM_PlainSendTo32Peers(benchmark::State& state) {
  LinkedPeers peers;
  const std::string line = frame_line(kMessage);
  for (auto _ : state)
    for (const auto& link : peers.links())
      benchmark::DoNotOptimize(::send(link.fd(), line.data(), line.size(), MSG_NOSIGNAL));
}
BENCHMARK(BM_PlainSendTo32Peers)->UseRealTime();

// Keeps each benchmark's time per iteration (the median when repeated) so
// that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio(const char* what, const std::string& a, const std::string& b, const char* target) const {
    if (!times_.contains(a) || !times_.contains(b)) return;
    std::printf("%s: %.2fx (target %s)\n", what, times_.at(a) / times_.at(b), target);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace quorl::mesh

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  quorl::mesh::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("classify_line throughput / JSON parse throughput", "BM_JsonParseMix",
                       "BM_ClassifyLineMix", ">= 0.8x");
  // Benchmarks timed in real time carry it in their names.
  reporter.print_ratio("broadcast to 32 peers / 32 plain sends", "BM_BroadcastTo32Peers/real_time",
                       "BM_PlainSendTo32Peers/real_time", "<= 1.5x");
  benchmark::Shutdown();
  return 0;
}
