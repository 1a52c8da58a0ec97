// Building a packaged-content table from files: each file compressed as one
// brotli stream with a 22-bit window, the script hashes of the JavaScript
// files, the inline hashes of every HTML page, and the two perfect-hash maps
// (entries and pages).
//
// BuiltTable owns everything its ContentTable views; it neither moves nor
// copies, so the views stay valid for its lifetime. build() compresses the
// files on several threads of its own and returns once all are done.
// Errors (duplicate or oversized keys/files, an encoder failure, no layout)
// are returned as text naming the file or key.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "content_table/content_table.h"

namespace quorl::manifest {

struct SourceFile {
  std::string key;    // "/assets/main.js"
  std::string bytes;  // the file's uncompressed content
};

struct TableOptions {
  int quality = 11;  // brotli quality, 0 to 11
  // Seeds the hash keys of the maps: the same files and seed give the same
  // table byte for byte.
  std::uint64_t seed = 0x5157'4f52'4c21'0001;
};

inline constexpr int kBrotliWindowBits = 22;

class BuiltTable {
 public:
  static std::expected<std::unique_ptr<const BuiltTable>, std::string> build(std::vector<SourceFile> files,
                                                                             const TableOptions& options);
  BuiltTable(const BuiltTable&) = delete;
  BuiltTable& operator=(const BuiltTable&) = delete;

  const ContentTable& table() const { return table_; }

 private:
  BuiltTable() = default;

  // Each vector is filled once by build() and never resized afterwards.
  std::vector<std::string> keys_;  // entry keys in table order
  std::vector<ContentEntry> entries_;
  std::vector<Displacement> entry_displacements_;
  std::vector<std::uint8_t> data_;
  std::vector<std::string> script_hashes_;
  std::vector<std::string_view> script_hash_views_;
  std::vector<std::string> page_keys_;  // page keys in table order
  std::vector<std::vector<std::string>> page_hashes_;
  std::vector<std::vector<std::string_view>> page_hash_views_;
  std::vector<PageHashes> pages_;
  std::vector<Displacement> page_displacements_;
  ContentTable table_;
};

}  // namespace quorl::manifest
