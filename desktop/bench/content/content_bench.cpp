// Packaged content: the cost of serving an entry against decoding the same
// brotli stream with the library directly, and the lookup time of a small
// against a large perfect-hash table. Prints the ratios with their targets;
// nothing here fails on a figure.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "content_table/perfect_hash_layout.h"
#include "manifest/packaged_content.h"

namespace quorl::manifest {
namespace {

struct Largest {
  std::string key;
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;
};

// The entry with the most uncompressed bytes in this executable's table.
const Largest& largest_entry() {
  static const Largest largest = [] {
    Largest best;
    const PackagedContent content = packaged_content();
    for (const auto& entry : content.list()) {
      const std::size_t size = content.get(entry.key).value().size();
      if (size > best.size) best = {std::string(entry.key), entry.compressed, size};
    }
    return best;
  }();
  return largest;
}

void BM_GetLargestEntry(benchmark::State& state) {
  const PackagedContent content = packaged_content();
  const Largest& largest = largest_entry();
  for (auto _ : state) benchmark::DoNotOptimize(content.get(largest.key));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest.size));
  state.SetLabel(largest.key);
}
BENCHMARK(BM_GetLargestEntry);

void BM_BrotliDecodeLargestEntry(benchmark::State& state) {
  const Largest& largest = largest_entry();
  for (auto _ : state) {
    std::vector<std::uint8_t> out(largest.size);
    std::size_t size = out.size();
    BrotliDecoderDecompress(largest.compressed.size(), largest.compressed.data(), &size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest.size));
}
BENCHMARK(BM_BrotliDecodeLargestEntry);

// A table of `count` keys named like a web build's files.
class SyntheticTable {
 public:
  explicit SyntheticTable(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      keys_.push_back("/assets/chunk-" + std::to_string(i * 7919) + "-Bd4BViXC.js");
    }
    const std::vector<std::string_view> views(keys_.begin(), keys_.end());
    layout_ = generate_layout(views, 11).value();
    for (std::size_t i : layout_.order) entries_.push_back({keys_[i], 0, 0});
  }
  PerfectHashMap<ContentEntry> map() const { return {layout_.map_key, layout_.displacements, entries_}; }
  // `count` of the keys in a random order.
  std::vector<std::string_view> probes(std::size_t count) const {
    std::vector<std::string_view> probes(keys_.begin(), keys_.end());
    std::shuffle(probes.begin(), probes.end(), std::mt19937(5));
    probes.resize(std::min(count, probes.size()));
    return probes;
  }

 private:
  std::vector<std::string> keys_;
  PerfectHashLayout layout_;
  std::vector<ContentEntry> entries_;
};

// Arguments: the table's size, and how many of its keys are looked up in
// turn. With a few keys the table's parts in use stay in the processor's
// caches, which shows the steps of a lookup alone; with every key of a large
// table most steps also wait for memory.
void BM_Lookup(benchmark::State& state) {
  const SyntheticTable table(static_cast<std::size_t>(state.range(0)));
  const auto map = table.map();
  const auto probes = table.probes(static_cast<std::size_t>(state.range(1)));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(probes[next]));
    if (++next == probes.size()) next = 0;
  }
}
BENCHMARK(BM_Lookup)->Args({100, 64})->Args({100'000, 64})->Args({100, 100})->Args({100'000, 100'000});

// Keeps each benchmark's time per iteration (the median when it is repeated)
// so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio(const char* what, const std::string& a, const std::string& b, double target) const {
    if (!times_.contains(a) || !times_.contains(b)) return;
    std::printf("%s: %.2fx (target <= %.1fx)\n", what, times_.at(a) / times_.at(b), target);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace quorl::manifest

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quorl::manifest::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("get of the largest entry / brotli directly", "BM_GetLargestEntry",
                       "BM_BrotliDecodeLargestEntry", 1.2);
  reporter.print_ratio("lookup of 64 keys, table of 100,000 / of 100", "BM_Lookup/100000/64",
                       "BM_Lookup/100/64", 1.5);
  reporter.print_ratio("lookup of every key, table of 100,000 / of 100", "BM_Lookup/100000/100000",
                       "BM_Lookup/100/100", 1.5);
  benchmark::Shutdown();
  return 0;
}
