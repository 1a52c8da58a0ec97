/*
 * Turns a list of files into one table and the storage behind it. build lays out the keys first,
 * so duplicates are refused before any compression, then compresses the files in parallel and
 * appends the streams to one buffer in layout order. A second layout covers the pages. Owned
 * strings are stored first, views of them next and the spans of table_ last, because a vector that
 * still grows can invalidate views taken earlier.
 */
#include "content_table/table_builder.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "content_table/perfect_hash_layout.h"
#include "content_table/policy_hashes.h"

namespace quorl::manifest {

namespace {

bool ends_with_any(std::string_view key, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return key.ends_with(s); });
}
bool is_script_key(std::string_view key) { return ends_with_any(key, {".js", ".mjs"}); }
bool is_page_key(std::string_view key) { return ends_with_any(key, {".html", ".htm"}); }

std::expected<std::vector<std::uint8_t>, std::string> compress(const SourceFile& file, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(file.bytes.size()));
  // size goes in as the room in out, the worst case for this input, and comes back as the number
  // of bytes written.
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(quality, kBrotliWindowBits, BROTLI_MODE_GENERIC, file.bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &size, out.data())) {
    return std::unexpected("brotli could not compress " + file.key);
  }
  out.resize(size);
  return out;
}

// Compresses every file, spreading the files over the machine's cores.
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> compress_all(
    const std::vector<SourceFile>& files, int quality) {
  std::vector<std::expected<std::vector<std::uint8_t>, std::string>> results(files.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // fetch_add gives each index to one worker only, so no two threads write the same result and
    // no lock is needed.
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) results[i] = compress(files[i], quality);
  };
  // hardware_concurrency may return 0, hence the lower bound of 1. With 8 cores and 3 files the
  // count is 3: two new threads and the calling one.
  const std::size_t thread_count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(files.size(), 1));
  {
    // The threads join when this block ends, so every result is complete before the loop below
    // reads it.
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < thread_count; ++t) threads.emplace_back(worker);
    worker();
  }
  std::vector<std::vector<std::uint8_t>> compressed;
  compressed.reserve(files.size());
  for (auto& result : results) {
    // Results are checked in input order, so the same failure is reported however the threads were
    // scheduled.
    if (!result) return std::unexpected(result.error());
    compressed.push_back(std::move(*result));
  }
  return compressed;
}

std::vector<std::string_view> views_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

}  // namespace

std::expected<std::unique_ptr<const BuiltTable>, std::string> BuiltTable::build(std::vector<SourceFile> files,
                                                                                const TableOptions& options) {
  constexpr std::size_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
  std::unique_ptr<BuiltTable> built(new BuiltTable());

  std::vector<std::string> keys;
  for (const SourceFile& file : files) keys.push_back(file.key);
  const auto entry_views = views_of(keys);
  auto entry_layout = generate_layout(entry_views, options.seed);
  if (!entry_layout) return std::unexpected(entry_layout.error());
  auto compressed = compress_all(files, options.quality);
  if (!compressed) return std::unexpected(compressed.error());

  std::vector<std::size_t> pages;  // positions in `files` of the HTML pages
  for (std::size_t i : entry_layout->order) {
    const SourceFile& file = files[i];
    const std::vector<std::uint8_t>& bytes = (*compressed)[i];
    // Offsets and lengths are stored in 32 bits. The first test keeps the subtraction in the
    // second from wrapping.
    if (bytes.size() > kMaxSize || built->data_.size() > kMaxSize - bytes.size()) {
      return std::unexpected("content too large for a table at " + file.key);
    }
    built->keys_.push_back(file.key);
    built->entries_.push_back(
        {{}, static_cast<std::uint32_t>(built->data_.size()), static_cast<std::uint32_t>(bytes.size())});
    built->data_.insert(built->data_.end(), bytes.begin(), bytes.end());
    if (is_script_key(file.key)) built->script_hashes_.push_back(sha256_source(file.bytes));
    if (is_page_key(file.key)) pages.push_back(i);
  }
  // Keys are set only now that keys_ is full: growth moves the strings, and a short string may
  // hold its characters inside the object, so an earlier view could dangle.
  for (std::size_t i = 0; i < built->entries_.size(); ++i) built->entries_[i].key = built->keys_[i];
  // Sorting moves the strings about, so it has to come before the views are made.
  std::sort(built->script_hashes_.begin(), built->script_hashes_.end());
  built->script_hash_views_ = views_of(built->script_hashes_);
  built->entry_displacements_ = std::move(entry_layout->displacements);

  std::vector<std::string_view> page_keys;
  for (std::size_t i : pages) page_keys.push_back(files[i].key);
  // The page map draws its hash keys from a stream of its own.
  auto page_layout = generate_layout(page_keys, options.seed + 1);
  if (!page_layout) return std::unexpected(page_layout.error());
  for (std::size_t i : page_layout->order) {
    // i is a position in page_keys, and pages[i] turns it into one in files: with pages = {4, 1},
    // an i of 1 means files[1].
    built->page_keys_.push_back(files[pages[i]].key);
    built->page_hashes_.push_back(inline_hashes(files[pages[i]].bytes));
  }
  for (const auto& hashes : built->page_hashes_) built->page_hash_views_.push_back(views_of(hashes));
  for (std::size_t i = 0; i < built->page_keys_.size(); ++i) {
    built->pages_.push_back({built->page_keys_[i], built->page_hash_views_[i]});
  }
  built->page_displacements_ = std::move(page_layout->displacements);

  // The spans point into vectors of *built. Returning moves only the pointer, not the object, so
  // they stay valid.
  built->table_ = {{entry_layout->map_key, built->entry_displacements_, built->entries_},
                   built->data_,
                   built->script_hash_views_,
                   {page_layout->map_key, built->page_displacements_, built->pages_}};
  return built;
}

}  // namespace quorl::manifest
