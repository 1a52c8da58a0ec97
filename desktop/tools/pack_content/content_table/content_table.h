// The form of a packaged-content table: every file of a web build under its
// key, compressed as one brotli stream, in a perfect-hash map, with the
// content-security-policy hashes of its scripts and of each page's inline
// scripts and styles.
//
// A ContentTable only views constant data (the generated table of an
// executable, or a BuiltTable); it is cheap to copy and safe to read from any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "content_table/perfect_hash.h"

namespace quorl::manifest {

// One file: its key, the path below the web content folder with each
// component preceded by "/" ("/assets/main.js"), and the place of its
// compressed bytes in ContentTable::data.
struct ContentEntry {
  std::string_view key;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The inline script and style hashes of one HTML page.
struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

struct ContentTable {
  PerfectHashMap<ContentEntry> entries;
  // The compressed bytes of every entry, in table order.
  std::span<const std::uint8_t> data;
  // "'sha256-…'" of every JavaScript file, sorted in byte order.
  std::span<const std::string_view> script_hashes;
  PerfectHashMap<PageHashes> pages;
};

}  // namespace quorl::manifest
