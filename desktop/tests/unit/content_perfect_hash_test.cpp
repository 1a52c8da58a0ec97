/*
 * Tests a perfect hash map from the hash function up to the finished lookup. SipHash is compared
 * with libsodium's, then the split of its result and the 32-bit index arithmetic are checked on
 * fixed numbers. The remaining tests generate a layout from a list of keys, arrange entries in the
 * order it gives and look keys up through its map key and displacements. Lookups work only if all
 * three come from the same layout, which SyntheticMap ensures by keeping them together.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "content_table/perfect_hash.h"
#include "content_table/perfect_hash_layout.h"
#include "content_table/siphash.h"

namespace quorl::manifest {
namespace {

// The map needs no more than a key in its entries, as it tells a hit from a miss by comparing it.
struct Slot {
  std::string_view key;
};

// A map over `keys` with its entries in layout order.
class SyntheticMap {
 public:
  // Both the temporary views and the slots point into keys_, so the keys are moved into the member
  // first and must not change afterwards. A copy of this object would have slots that still view
  // the strings of its source.
  explicit SyntheticMap(std::vector<std::string> keys, std::uint64_t seed = 7) : keys_(std::move(keys)) {
    const std::vector<std::string_view> views(keys_.begin(), keys_.end());
    auto layout = generate_layout(views, seed);
    EXPECT_TRUE(layout.has_value()) << layout.error();
    layout_ = std::move(*layout);
    // order[n] is the index of the key that belongs at position n, so the slots are appended in
    // that order and not in the order of the keys.
    for (std::size_t i : layout_.order) slots_.push_back({keys_[i]});
  }
  PerfectHashMap<Slot> map() const { return {layout_.map_key, layout_.displacements, slots_}; }
  const PerfectHashLayout& layout() const { return layout_; }
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::vector<std::string> keys_;
  PerfectHashLayout layout_;
  std::vector<Slot> slots_;
};

// The running number makes all keys distinct, which a layout requires.
std::vector<std::string> asset_keys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  return keys;
}

TEST(ContentPerfectHash, SipHashMatchesLibsodiumsSipHash24With128BitOutput) {
  // sodium_init returns 1 if the library was already set up, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> key;
  // The cast wraps the last byte: 15 * 17 + 3 = 258 is stored as 2.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 17 + 3);
  std::uint64_t k0 = 0, k1 = 0;
  std::memcpy(&k0, key.data(), 8);  // little-endian host
  std::memcpy(&k1, key.data() + 8, 8);
  std::string input;
  // Lengths 0 to 70 cover inputs with up to eight full 8-byte blocks and every possible remainder
  // of 0 to 7 bytes.
  for (int length = 0; length <= 70; ++length) {
    std::array<unsigned char, crypto_shorthash_siphashx24_BYTES> expected;
    crypto_shorthash_siphashx24(expected.data(), reinterpret_cast<const unsigned char*>(input.data()),
                                input.size(), key.data());
    const auto halves = siphash128<2, 4>(k0, k1, input);
    EXPECT_EQ(std::memcmp(halves.data(), expected.data(), 16), 0) << "length " << length;
    // The input grows only after the comparison, so its size equals length in each round.
    input.push_back(static_cast<char>(length * 31 + 1));
  }
}

TEST(ContentPerfectHash, HashKeySplitsTheSipHash13ResultIntoGAndF1F2) {
  const std::uint64_t map_key = 0x0123456789abcdefULL;
  const auto [first, second] = siphash128<1, 3>(0, map_key, "/index.html");
  // The map key serves as the second half of the SipHash key, with zero as the first. The upper 32
  // bits of the second result word go into none of the three values.
  const KeyHashes hashes = hash_key("/index.html", map_key);
  EXPECT_EQ(hashes.g, static_cast<std::uint32_t>(first >> 32));
  EXPECT_EQ(hashes.f1, static_cast<std::uint32_t>(first));
  EXPECT_EQ(hashes.f2, static_cast<std::uint32_t>(second));
}

TEST(ContentPerfectHash, EntryIndexWrapsIn32Bits) {
  const KeyHashes hashes{7, 0xffff'fff0u, 0x20u};
  const Displacement pair{0x1000'0001u, 0xffff'ffffu};
  // d2 + f1 * d1 + f2 modulo 2^32, then modulo the entry count.
  const std::uint32_t wrapped =
      static_cast<std::uint32_t>(0xffff'ffffULL + 0xffff'fff0ULL * 0x1000'0001ULL + 0x20ULL);
  // Modulo 2^32, f1 * d1 is -16, d2 is -1 and f2 is 32, so the index is 15. Without the wrap the
  // remainder by 1000 would be 287. With a single displacement pair, the g of 7 has no other to
  // select.
  EXPECT_EQ(entry_index(hashes, {&pair, 1}, 1000), wrapped % 1000);
}

TEST(ContentPerfectHash, EveryKeyIsFoundForTablesOfAnySize) {
  for (std::size_t count : {1u, 2u, 5u, 6u, 100u, 162u, 100'000u}) {
    const SyntheticMap synthetic(asset_keys(count));
    // One displacement serves up to five keys, rounded up: 5 keys need 1, 6 need 2 and 162 need
    // 33.
    EXPECT_EQ(synthetic.layout().displacements.size(), (count + 4) / 5) << count;
    const auto map = synthetic.map();
    for (const std::string& key : synthetic.keys()) {
      const Slot* slot = map.find(key);
      ASSERT_NE(slot, nullptr) << key;
      EXPECT_EQ(slot->key, key);
    }
  }
}

TEST(ContentPerfectHash, LayoutIsAPermutationAndDependsOnlyOnKeysAndSeed) {
  const auto keys = asset_keys(162);
  const SyntheticMap a(keys, 42), b(keys, 42), c(keys, 43);
  EXPECT_EQ(a.layout().map_key, b.layout().map_key);
  EXPECT_EQ(a.layout().order, b.layout().order);
  EXPECT_NE(a.layout().map_key, c.layout().map_key);
  // The set drops repeats, so a size of 162 shows that no key index occurs twice.
  EXPECT_EQ(std::set<std::size_t>(a.layout().order.begin(), a.layout().order.end()).size(), keys.size());
}

TEST(ContentPerfectHash, MissingKeysMissEvenWhereTheyLandOnAnEntry) {
  // Keys alike but for their build-hash part, as a web build names its files.
  const std::vector<std::string> keys{"/assets/index-BKMyzTSR.js",
                                      "/assets/index-CLSJ4cO9.js",
                                      "/assets/index-CXh8DqbF.js",
                                      "/assets/index-BKMyzTSR.css",
                                      "/index.html",
                                      "/notify.html"};
  const SyntheticMap synthetic(keys);
  const auto map = synthetic.map();
  // The real keys must be found first, or the misses below could come from a map that finds
  // nothing.
  for (const std::string& key : keys) ASSERT_NE(map.find(key), nullptr) << key;

  // The string with an explicit length of 12 keeps its trailing zero byte, so it differs from the
  // 11-character key only by that byte.
  const std::vector<std::string> missing{
      "",
      "/",
      "/index.htm",    // a prefix of a key
      "/index.html/",  // a key followed by more
      std::string("/index.html\0", 12),
      "/INDEX.HTML",
      "index.html",
      "/assets/index-BKMyzTSR.jsx",
      "/assets/index-BKMyzTSS.js",  // differs in the last hash character
      "/assets/index-.js",
      "/assets/index-BKMyzTSR",
  };
  for (const std::string& key : missing) EXPECT_EQ(map.find(key), nullptr) << key;

  // Every index holds an entry, so every missing key lands on one and is told
  // apart by the key comparison alone.
  std::mt19937 random(1);
  // The fixed seed gives the same 10,000 keys in every run. Their middle part is all digits, so
  // none can equal a stored key.
  for (int i = 0; i < 10'000; ++i) {
    const std::string key = "/assets/index-" + std::to_string(random()) + ".js";
    EXPECT_EQ(map.find(key), nullptr) << key;
  }
}

// Without entries there is no count to take a remainder by, so find must answer null before it
// computes an index.
TEST(ContentPerfectHash, EmptyMapFindsNothing) {
  const SyntheticMap synthetic(std::vector<std::string>{});
  EXPECT_TRUE(synthetic.layout().displacements.empty());
  EXPECT_EQ(synthetic.map().find("/index.html"), nullptr);
  EXPECT_EQ(synthetic.map().find(""), nullptr);
}

// Equal keys hash alike and would land on the same index under any displacement, so generation has
// to report them, naming the key, instead of searching for a layout.
TEST(ContentPerfectHash, DuplicateKeysAreRefused) {
  const std::vector<std::string_view> keys{"/a.js", "/b.js", "/a.js"};
  const auto layout = generate_layout(keys, 1);
  ASSERT_FALSE(layout.has_value());
  EXPECT_EQ(layout.error(), "duplicate key: /a.js");
}

}  // namespace
}  // namespace quorl::manifest
