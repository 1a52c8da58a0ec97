/*
 * Builds content tables in memory and checks that PackagedContent gives the source files back,
 * both decoded through get() and as the stored streams from list(), which are decoded here with
 * the Brotli library itself. Damaged streams are put into hand-made tables to show that get() then
 * returns nothing. The remaining tests cover the script and style hashes for the policy, first
 * through a table and then by calling inline_hashes on page text.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "content_table/policy_hashes.h"
#include "content_table/table_builder.h"
#include "manifest/packaged_content.h"

namespace quorl::manifest {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run and a failure can be repeated.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value. A failed
// build is recorded and gives a null pointer.
std::unique_ptr<const BuiltTable> build_table(std::vector<SourceFile> files) {
  auto built = BuiltTable::build(std::move(files), {.quality = 5});
  EXPECT_TRUE(built.has_value()) << built.error();
  return built ? std::move(*built) : nullptr;
}

// Files with the shapes a web build has: pages, scripts, style sheets, an
// empty file, binaries that do not compress, and output far larger than the
// input.
std::vector<SourceFile> sample_files() {
  return {
      {"/index.html", "<!doctype html><script type=\"module\" src=\"/assets/main.js\"></script>"},
      {"/notify.html",
       "<!doctype html><style>body { color: red }</style><script>console.log('hi');</script>"},
      {"/assets/main.js", "console.log('hi');"},
      {"/assets/empty.js", ""},
      {"/assets/app.css", "body { color: red }"},
      {"/assets/core.wasm", random_bytes(300'000, 1)},
      {"/room0/models/desk.glb", std::string(2'000'000, 'g')},
      {"/fonts/g/a b.woff2", random_bytes(5'000, 2)},
  };
}

// The files are copied into build_table, so the originals remain here for the comparison.
TEST(ContentTable, EveryFileComesBackByteForByte) {
  const auto files = sample_files();
  const auto built = build_table(files);
  const PackagedContent content(built->table());
  for (const SourceFile& file : files) {
    const auto bytes = content.get(file.key);
    ASSERT_TRUE(bytes.has_value()) << file.key;
    EXPECT_EQ(*bytes, bytes_of(file.bytes)) << file.key;
  }
  // A missing key gives no value even though /index.html is in the table; falling back to a page
  // is not done at this level. Keys are matched with their leading slash, so "index.html" is not
  // found either.
  EXPECT_FALSE(content.get("/missing.js").has_value());
  EXPECT_FALSE(content.get("index.html").has_value());
}

TEST(ContentTable, ListGivesEveryEntryWithItsStoredBrotliStream) {
  const auto files = sample_files();
  const auto built = build_table(files);
  const PackagedContent content(built->table());
  const auto stored = content.list();
  ASSERT_EQ(stored.size(), files.size());

  std::map<std::string, std::string> by_key;
  // Looked up by key because the table may hold the entries in another order than the source
  // files.
  for (const SourceFile& file : files) by_key[file.key] = file.bytes;
  std::size_t total = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& entry = stored[i];
    EXPECT_EQ(entry.key, built->table().entries.entries[i].key);  // table order
    // Checked first, since operator[] below would add an empty file for an unknown key.
    ASSERT_TRUE(by_key.contains(std::string(entry.key))) << entry.key;
    const std::string& original = by_key[std::string(entry.key)];
    ASSERT_FALSE(entry.compressed.empty());
    // Stream header: WBITS 22 (17 + 5). The encoder writes the one-byte
    // stream of an empty file with the smallest window; it holds no data.
    if (!original.empty()) {
      // Brotli fills bytes from the lowest bit: a 1 bit, then the three bits of 5 (101), which
      // gives 1011 or 0x0b in the low half of the byte. The upper half already belongs to what
      // follows, so it is masked off.
      EXPECT_EQ(entry.compressed[0] & 0x0f, 0x0b) << entry.key;
    }
    std::vector<std::uint8_t> decoded(original.size());
    // Passes the room in the buffer to the decoder and receives the number of bytes written. The
    // buffer has exactly the original size, so a stream that decodes to more fails.
    std::size_t decoded_size = decoded.size();
    ASSERT_EQ(BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded_size,
                                      decoded.data()),
              BROTLI_DECODER_RESULT_SUCCESS)
        << entry.key;
    EXPECT_EQ(decoded_size, original.size());
    total += entry.compressed.size();
  }
  // The stream lengths add up to the whole data block, so padding between streams or one stream
  // shared by two entries would show here.
  EXPECT_EQ(total, built->table().data.size());
}

TEST(ContentTable, DamagedDataGivesNothing) {
  const auto built = build_table({{"/index.html", random_bytes(50'000, 3)}, {"/a.js", "let a = 1;"}});
  const ContentTable& good = built->table();
  const ContentEntry* page = good.entries.find("/index.html");
  ASSERT_NE(page, nullptr);
  // A view into the data of built, cut out by the entry's offset and length; the cases below copy
  // from it.
  const auto stream = good.data.subspan(page->offset, page->length);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
  };
  // Brotli streams carry no checksum; a reserved window-size code is an error
  // that every decoder must report.
  std::vector<std::uint8_t> bad_header(stream.begin(), stream.end());
  // Replaces only the first byte; the rest of the stream stays intact, so the header alone has to
  // cause the failure.
  bad_header[0] = 0x11;
  std::vector<std::uint8_t> trailing(stream.begin(), stream.end());
  trailing.push_back(0);
  const std::vector<Case> cases{
      {"truncated", {stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2)}},
      {"truncated by one byte", {stream.begin(), stream.end() - 1}},
      {"reserved window size", bad_header},
      {"followed by other bytes", trailing},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    // The entry spans all of the case's data from offset 0. In the "followed by other bytes" case
    // the extra byte therefore lies inside the entry and is not merely left over behind it.
    const std::array<ContentEntry, 1> entries{
        {{"/index.html", 0, static_cast<std::uint32_t>(c.data.size())}}};
    const std::array<Displacement, 1> pairs{};
    // The table refers to c.data as a view. The data and both arrays are declared before the
    // content and so outlive it in each round.
    const PackagedContent content(ContentTable{{0, pairs, entries}, c.data, {}, {}});
    EXPECT_FALSE(content.get("/index.html").has_value()) << c.name;
  }
}

// The list starts with the hashes of the .js files in the table, the empty one included, followed
// by the page's own in page order. For /notify.html that adds the style and then the script, whose
// hash is repeated because it equals that of main.js. An unknown page gets just the first part.
TEST(ContentTable, PolicyHashesAreTheSortedScriptHashesAndThePagesOwn) {
  const auto built = build_table(sample_files());
  const PackagedContent content(built->table());
  const std::string empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  const std::string main_js = "'sha256-V7Q9/DwmqvdPGQ4dy6ncNMsD52hvmuqtLSJ0fK6Mdr8='";
  const std::string style = "'sha256-kl6HQb5peP+QG0x7FWklMRxR/HYq4xozK9Oa6BWSDQA='";
  // Sorted in byte order: '4' < 'V'.
  EXPECT_EQ(content.policy_hashes("/index.html"), (std::vector<std::string>{empty, main_js}));
  EXPECT_EQ(content.policy_hashes("/notify.html"),
            (std::vector<std::string>{empty, main_js, style, main_js}));
  EXPECT_EQ(content.policy_hashes("/not-a-page.html"), (std::vector<std::string>{empty, main_js}));
  // 8 characters for the opening quote and "sha256-", 44 for the base64 of a 32-byte digest, and 1
  // for the closing quote.
  EXPECT_EQ(main_js.size(), 53u);
}

TEST(ContentTable, InlineHashesCoverInlineScriptsAndStylesOnly) {
  // Three blocks count: the script whose data-src must not be taken for src, the style whose
  // quoted ">" must not end the tag and whose name is in capitals, and the last script without an
  // end tag. The commented-out script, the script with src and the link give nothing.
  const std::string page =
      "<!doctype html><html><head>\n"
      "<!-- <script>commented out</script> -->\n"
      "<script type=\"module\" src=\"/assets/main.js\"></script>\n"
      "<script data-src=\"x\">\n  window.x = 1;\n</script>\n"
      "<STYLE media=\"a > b\">body { color: red }</STYLE>\n"
      "<link rel=\"stylesheet\" href=\"/fonts/g/fonts.css\">\n"
      "</head><body><script>console.log('hi');";  // left open: runs to the end
  EXPECT_EQ(inline_hashes(page), (std::vector<std::string>{
                                     "'sha256-71QSeJao7s9f8QkiGAobKfw51kYcHKHfLxA3M+VbI04='",
                                     "'sha256-kl6HQb5peP+QG0x7FWklMRxR/HYq4xozK9Oa6BWSDQA='",
                                     "'sha256-V7Q9/DwmqvdPGQ4dy6ncNMsD52hvmuqtLSJ0fK6Mdr8='",
                                 }));
  EXPECT_TRUE(inline_hashes("<script src=/a.js></script><link href=x>").empty());
}

// Each text must leave the script behind it as the only hash found. In "if (a<b)" the "<b" does
// begin a tag in HTML, but that tag ends at the ">" of "</p>", still in front of the script.
TEST(ContentTable, AStrayLessThanInTheTextHidesNoScript) {
  const std::string script = "window.x = 1;";
  // Text in front of the inline script; "< script>" is text, not a script.
  const char* before[] = {"<p>1 < 2</p>",
                          "<p>a <3 b</p>",
                          "<p>x <= y</p>",
                          "<p>if (a<b)</p>",
                          "< ",
                          "<",
                          "<<",
                          "<p>a < b <em>c</em></p>",
                          "< script>not code</script>"};
  for (const char* text : before) {
    // The parentheses make a std::string first; adding a literal to the plain pointer text would
    // not compile.
    EXPECT_EQ(inline_hashes(text + ("<script>" + script + "</script>")),
              std::vector<std::string>{sha256_source(script)})
        << text;
  }
}

// The two files differ in content, so picking either one would silently lose the other; the build
// fails and names the key.
TEST(ContentTable, BuildRefusesDuplicateKeys) {
  const auto built = BuiltTable::build({{"/a.js", "1"}, {"/a.js", "2"}}, {});
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "duplicate key: /a.js");
}

// Building from no files succeeds, and each lookup has to cope with a table that has no entries.
TEST(ContentTable, EmptyTableFindsNothing) {
  const auto built = build_table({});
  const PackagedContent content(built->table());
  EXPECT_FALSE(content.get("/index.html").has_value());
  EXPECT_TRUE(content.list().empty());
  EXPECT_TRUE(content.policy_hashes("/index.html").empty());
}

}  // namespace
}  // namespace quorl::manifest
