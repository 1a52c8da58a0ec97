#include "manifest/packaged_content.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <new>

namespace quorl::manifest {

namespace {

// Bytes handed to and taken from the decoder per step.
constexpr std::size_t kStepSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// One whole brotli stream; nullopt when it is corrupt, truncated, or followed
// by bytes of something else. Input goes to the decoder and output comes from
// it in steps of at most 4,096 bytes; the output is taken straight from the
// decoder's own window, which saves copying it through a buffer of ours.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  const Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::bad_alloc();
  std::vector<std::uint8_t> out;
  out.reserve(compressed.size());
  std::span<const std::uint8_t> unread = compressed;
  const std::uint8_t* next_in = nullptr;
  std::size_t available_in = 0;
  for (;;) {
    if (available_in == 0 && !unread.empty()) {
      const std::size_t take = std::min(kStepSize, unread.size());
      next_in = unread.data();
      available_in = take;
      unread = unread.subspan(take);
    }
    std::size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = kStepSize;
      const std::uint8_t* output = BrotliDecoderTakeOutput(decoder.get(), &size);
      out.insert(out.end(), output, output + size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0 || !unread.empty()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (unread.empty()) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

// The stored bytes of `entry`, or empty for an entry that points outside the
// table's data (a damaged table).
std::span<const std::uint8_t> stored_bytes(const ContentTable& table, const ContentEntry& entry) {
  if (entry.offset > table.data.size() || entry.length > table.data.size() - entry.offset) return {};
  return table.data.subspan(entry.offset, entry.length);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> PackagedContent::get(std::string_view key) const {
  const ContentEntry* entry = table_.entries.find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(stored_bytes(table_, *entry));
}

std::vector<framework::ContentProvider::StoredEntry> PackagedContent::list() const {
  std::vector<StoredEntry> stored;
  stored.reserve(table_.entries.entries.size());
  for (const ContentEntry& entry : table_.entries.entries) {
    stored.push_back({entry.key, stored_bytes(table_, entry)});
  }
  return stored;
}

std::vector<std::string> PackagedContent::policy_hashes(std::string_view page_key) const {
  std::vector<std::string> hashes(table_.script_hashes.begin(), table_.script_hashes.end());
  if (const PageHashes* page = table_.pages.find(page_key)) {
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  }
  return hashes;
}

}  // namespace quorl::manifest
