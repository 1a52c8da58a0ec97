// The web content built into the executable: every file of the web build,
// each compressed as one brotli stream, found through a perfect-hash table.
//
// PackagedContent is a view of constant tables (the generated table of this
// executable, or a table a test builds); copying it is cheap. get() finds a
// key in a constant number of steps and decompresses the entry anew on every
// call into a buffer of its own; nothing is cached, so every operation may run
// on any thread, several at once, without a lock. A missing key, or data that
// does not decompress, gives nullopt; running out of memory throws
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content_table/content_table.h"
#include "framework/content.h"

namespace quorl::manifest {

class PackagedContent final : public framework::ContentProvider {
 public:
  explicit PackagedContent(ContentTable table) : table_(table) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<StoredEntry> list() const override;
  std::vector<std::string> policy_hashes(std::string_view page_key) const override;

 private:
  ContentTable table_;
};

// The content of this executable's web build.
PackagedContent packaged_content();

}  // namespace quorl::manifest
