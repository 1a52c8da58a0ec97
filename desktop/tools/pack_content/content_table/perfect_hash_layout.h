// Computing the layout of a perfect-hash map (perfect_hash.h) at build time.
//
// Pure function of its inputs; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content_table/perfect_hash.h"

namespace quorl::manifest {

// The layout of a map: its hash key, its displacement pairs (one per five
// keys, rounded up) and the order of the entries: order[i] is the position in
// the input of the key stored at index i.
struct PerfectHashLayout {
  std::uint64_t map_key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> order;
};

// Finds a layout for `keys`, drawing hash keys from a generator seeded with
// `seed` (the same keys and seed give the same layout). Fails for duplicate
// keys or more keys than 32-bit indices can address.
std::expected<PerfectHashLayout, std::string> generate_layout(std::span<const std::string_view> keys,
                                                              std::uint64_t seed);

}  // namespace quorl::manifest
