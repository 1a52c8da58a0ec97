#include "content_table/perfect_hash_layout.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <unordered_set>

namespace quorl::manifest {

namespace {

// Keys per displacement pair: fewer pairs keep the table small, more make a
// layout quicker to find.
constexpr std::size_t kKeysPerBucket = 5;
// Hash keys to try before giving up; a layout is nearly always found with the
// first one.
constexpr int kMaxAttempts = 64;

struct Bucket {
  std::size_t index = 0;
  std::vector<std::size_t> keys;  // positions in the input
};

// Tries to place every key with hash key `map_key`; empty on a clash that no
// displacement pair resolves.
std::optional<PerfectHashLayout> try_layout(std::span<const std::string_view> keys, std::uint64_t map_key) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<KeyHashes> hashes;
  hashes.reserve(keys.size());
  std::vector<Bucket> buckets(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) buckets[i].index = i;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    hashes.push_back(hash_key(keys[i], map_key));
    buckets[hashes.back().g % bucket_count].keys.push_back(i);
  }
  // Crowded buckets first, while most slots are still free.
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return a.keys.size() > b.keys.size(); });

  constexpr std::size_t kFree = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> slots(n, kFree);
  // slot -> number of the trial that last claimed it, so that a failed trial
  // needs no clean-up.
  std::vector<std::uint64_t> claimed(n, 0);
  std::uint64_t trial = 0;
  std::vector<std::uint32_t> placed;

  PerfectHashLayout layout{map_key, std::vector<Displacement>(bucket_count), {}};
  for (const Bucket& bucket : buckets) {
    if (bucket.keys.empty()) break;
    bool done = false;
    for (std::uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !done; ++d2) {
        ++trial;
        placed.clear();
        const Displacement pair{d1, d2};
        for (std::size_t key : bucket.keys) {
          const std::uint32_t slot = entry_index(hashes[key], {&pair, 1}, n);
          if (slots[slot] != kFree || claimed[slot] == trial) break;
          claimed[slot] = trial;
          placed.push_back(slot);
        }
        if (placed.size() != bucket.keys.size()) continue;
        for (std::size_t i = 0; i < placed.size(); ++i) slots[placed[i]] = bucket.keys[i];
        layout.displacements[bucket.index] = pair;
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  layout.order = std::move(slots);
  return layout;
}

}  // namespace

std::expected<PerfectHashLayout, std::string> generate_layout(std::span<const std::string_view> keys,
                                                              std::uint64_t seed) {
  if (keys.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected("too many keys for a table: " + std::to_string(keys.size()));
  }
  std::unordered_set<std::string_view> seen;
  for (std::string_view key : keys) {
    if (!seen.insert(key).second) return std::unexpected("duplicate key: " + std::string(key));
  }
  std::mt19937_64 random(seed);
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (auto layout = try_layout(keys, random())) return std::move(*layout);
  }
  return std::unexpected("no perfect-hash layout found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace quorl::manifest
