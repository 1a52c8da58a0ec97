// pack_content: packages a web build into the executable.
//
//   pack_content [--quality N] [--symbol NAME] <web content folder> <table.cpp> <data file>
//
// Every file below the folder becomes an entry keyed by its path ("/index.html",
// "/assets/main.js"), compressed as one brotli stream. <data file> receives the
// compressed bytes of all entries (linked in by the build under the symbol
// NAME); <table.cpp> the perfect-hash tables and the script and page hashes
// over them. Exit status 0 on success, 1 with a message on stderr otherwise.
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content_table/table_builder.h"
#include "table_source.h"

namespace fs = std::filesystem;
using quorl::manifest::SourceFile;

namespace {

struct Arguments {
  quorl::manifest::TableOptions options;
  std::string symbol = "quorl_content_data";
  fs::path folder, source_out, data_out;
};

std::expected<Arguments, std::string> parse_arguments(int argc, char** argv) {
  Arguments args;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option takes the next argument as its value, and ++i steps over it so that it is not
    // taken for a path too.
    if ((arg == "--quality" || arg == "--symbol") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (arg == "--symbol") {
        args.symbol = value;
        continue;
      }
      int quality = -1;
      const auto [end, error] = std::from_chars(value.begin(), value.end(), quality);
      // from_chars stops at the first character it cannot use, so end is compared as well: "9x"
      // parses as 9 but leaves end at the x and is refused.
      if (error != std::errc() || end != value.end() || quality < 0 || quality > 11) {
        return std::unexpected("--quality takes a number from 0 to 11, not " + std::string(value));
      }
      args.options.quality = quality;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 3) {
    return std::unexpected(
        "usage: pack_content [--quality N] [--symbol NAME] <web content folder> <table.cpp> <data file>");
  }
  args.folder = positional[0];
  args.source_out = positional[1];
  args.data_out = positional[2];
  return args;
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // An empty file is no error: it gives an empty string and still becomes an entry.
  if (!in.is_open() || in.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

std::expected<std::vector<SourceFile>, std::string> read_folder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::unexpected("no web content folder at " + folder.string());
  std::vector<SourceFile> files;
  // A failed open or step sets error, which ends the loop; the check after it tells that from a
  // normal end.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    auto bytes = read_file(it->path());
    if (!bytes) return std::unexpected(bytes.error());
    // With the folder "dist", "dist/assets/main.js" becomes "/assets/main.js". generic_string
    // writes forward slashes on every platform, so keys do not depend on where the tool runs.
    files.push_back({"/" + it->path().lexically_relative(folder).generic_string(), std::move(*bytes)});
  }
  if (error) return std::unexpected("cannot list " + folder.string() + ": " + error.message());
  // Directory order is unspecified; sorting by key gives build() the same input order for the same
  // files.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return files;
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // flush pushes buffered bytes out while the result can still be checked; a failure in the
  // destructor's own flush would go unnoticed.
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
    return std::unexpected("cannot write " + path.string());
  }
  return {};
}

std::expected<void, std::string> pack(const Arguments& args) {
  auto files = read_folder(args.folder);
  if (!files) return std::unexpected(files.error());
  auto built = quorl::manifest::BuiltTable::build(std::move(*files), args.options);
  if (!built) return std::unexpected(built.error());
  // table only views memory owned by *built, so built has to live until both files are written.
  const auto& table = (*built)->table();
  const std::string_view data(reinterpret_cast<const char*>(table.data.data()), table.data.size());
  // The table source is written only once the data file has succeeded, so a failure here leaves
  // source_out untouched.
  if (auto written = write_file(args.data_out, data); !written) return written;
  return write_file(args.source_out, quorl::manifest::table_source(table, args.symbol));
}

}  // namespace

int main(int argc, char** argv) {
  // libsodium has to be initialised before sha256_source uses it. A result of 1 means it already
  // was, so only a negative one is a failure.
  if (sodium_init() < 0) {
    std::fputs("pack_content: libsodium failed to initialise\n", stderr);
    return 1;
  }
  auto args = parse_arguments(argc, argv);
  // A parse error and a failure in pack end up in the same variable, so the one branch below
  // reports both.
  auto done = args ? pack(*args) : std::unexpected(args.error());
  if (!done) {
    std::fprintf(stderr, "pack_content: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
