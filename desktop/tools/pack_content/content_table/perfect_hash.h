// Perfect-hash maps over a constant set of text keys: a lookup takes a
// constant number of steps whatever the number of entries (the layout is
// computed at build time, see perfect_hash_layout.h).
//
// A key's bytes, and nothing else, are hashed with SipHash-1-3 (128-bit
// result) keyed with zero and the map's 64-bit hash key. Of the result's first
// 64-bit half the upper 32 bits are g and the lower 32 bits f1; the lower 32
// bits of the second half are f2. The displacement pair (d1, d2) at position
// g mod (number of pairs) gives the entry index (d2 + f1 * d1 + f2) mod
// (number of entries), in 32-bit arithmetic that wraps. A lookup hits only
// when that entry's key equals the wanted key byte for byte.
//
// Everything here is a pure function or a read of constant data: safe on any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorl::manifest {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct KeyHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

KeyHashes hash_key(std::string_view key, std::uint64_t map_key);

// The entry index of `hashes`; `displacements` and `entry_count` are non-zero.
std::uint32_t entry_index(const KeyHashes& hashes, std::span<const Displacement> displacements,
                          std::uint32_t entry_count);

// A constant map; Entry has a member `std::string_view key`.
template <class Entry>
struct PerfectHashMap {
  std::uint64_t map_key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  const Entry* find(std::string_view key) const {
    if (entries.empty() || displacements.empty()) return nullptr;
    const Entry& entry = entries[entry_index(hash_key(key, map_key), displacements,
                                             static_cast<std::uint32_t>(entries.size()))];
    return entry.key == key ? &entry : nullptr;
  }
};

}  // namespace quorl::manifest
