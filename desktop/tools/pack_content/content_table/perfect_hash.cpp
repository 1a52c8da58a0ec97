/*
 * Turns a key into three 32-bit hashes, then picks an entry index from them with one displacement
 * pair.
 */
#include "content_table/perfect_hash.h"

#include "content_table/siphash.h"

namespace quorl::manifest {

KeyHashes hash_key(std::string_view key, std::uint64_t map_key) {
  const auto [first, second] = siphash128<1, 3>(0, map_key, key);
  return {static_cast<std::uint32_t>(first >> 32), static_cast<std::uint32_t>(first),
          static_cast<std::uint32_t>(second)};
}

std::uint32_t entry_index(const KeyHashes& hashes, std::span<const Displacement> displacements,
                          std::uint32_t entry_count) {
  const Displacement& pair = displacements[hashes.g % displacements.size()];
  // With d1 = 2, d2 = 3, f1 = 4, f2 = 5 and 7 entries: 16 mod 7 = 2.
  return (pair.d2 + hashes.f1 * pair.d1 + hashes.f2) % entry_count;
}

}  // namespace quorl::manifest
