// The web build as the application carries it: every file of web/dist in the
// executable's table, and the pages served through a running application.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/builder.h"
#include "framework/headless.h"
#include "manifest/context.h"
#include "manifest/packaged_content.h"

namespace quorl::manifest {
namespace {

namespace fs = std::filesystem;

// Keys each file as the content table does: a slash, then its path relative to dist with forward
// slashes, so web/dist/assets/a.js becomes "/assets/a.js". The directory iterator throws if
// web/dist is missing, so the web build has to exist before these tests run.
std::map<std::string, std::vector<std::uint8_t>> web_build_files() {
  const fs::path dist = fs::path(QUORL_SOURCE_DIR) / "web" / "dist";
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + entry.path().lexically_relative(dist).generic_string()] =
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Compares names exactly, case included, and returns the first match. The nullopt lets a test tell
// an absent header from an empty one.
std::optional<std::string> header(const framework::ContentResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(ContentWebDist, EveryFileOfTheWebBuildComesBackByteForByte) {
  const auto files = web_build_files();
  ASSERT_TRUE(files.contains("/index.html"));
  ASSERT_TRUE(files.contains("/notify.html"));
  const PackagedContent content = packaged_content();

  std::vector<std::string> listed;
  for (const auto& entry : content.list()) listed.emplace_back(entry.key);
  // `files` is a std::map and yields its keys in order, so only the table's list needs sorting
  // before the two are compared.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : files) expected.push_back(key);
  EXPECT_EQ(listed, expected);

  for (const auto& [key, bytes] : files) {
    const auto got = content.get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_TRUE(*got == bytes) << key << ": " << got->size() << " bytes instead of " << bytes.size();
  }
}

TEST(ContentWebDist, OneSortedHashPerScript) {
  const auto files = web_build_files();
  const auto scripts = std::count_if(files.begin(), files.end(), [](const auto& file) {
    return file.first.ends_with(".js") || file.first.ends_with(".mjs");
  });
  // The pages of the web build carry no inline script or style.
  const auto hashes = packaged_content().policy_hashes("/index.html");
  EXPECT_EQ(static_cast<std::ptrdiff_t>(hashes.size()), scripts);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  for (const std::string& hash : hashes) {
    // 53 characters are the opening quote, "sha256-" (7), the 32-byte digest as 44 base64
    // characters and the closing quote. 32 bytes leave one "=" of padding, hence the ending
    // checked below.
    EXPECT_EQ(hash.size(), 53u) << hash;
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
  }
}

TEST(ContentWebDist, TheRunningApplicationServesTheEntryPageWithItsPolicy) {
  framework::Context context = build_context(packaged_content());
  // Copied now because the context is moved into build() below.
  const std::string policy = context.config.csp;
  framework::Builder builder;
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.has_value()) << app.error();
  framework::headless::TestApp test_app(std::move(*app));

  const auto files = web_build_files();
  std::string with_hashes = policy;
  std::string hashes;
  for (const std::string& hash : packaged_content().policy_hashes("/index.html")) hashes += " " + hash;
  // Puts the hashes at the end of the directive just before img-src: "a b; img-src c" becomes "a b
  // 'sha256-...'; img-src c". The policy must contain "; img-src", otherwise find() gives npos and
  // insert() throws.
  with_hashes.insert(with_hashes.find("; img-src"), hashes);

  // The last two paths name no file of the build. They still answer 200 with the entry page, even
  // where a script was asked for.
  for (const char* path : {"/", "/index.html", "/room0/models/", "/assets/not-in-this-build.js"}) {
    const auto response = test_app.fetch("main", path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html") << path;
    EXPECT_TRUE(response.body == files.at("/index.html")) << path;
    EXPECT_EQ(header(response, "Content-Security-Policy"), with_hashes) << path;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "quorl://localhost") << path;
  }
  for (const auto& [key, bytes] : files) {
    if (!key.ends_with(".js")) continue;
    const auto response = test_app.fetch("main", key);
    EXPECT_EQ(response.content_type, "text/javascript") << key;
    // Only the pages carry the policy; a script's response must not have the header at all.
    EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt) << key;
    EXPECT_TRUE(response.body == bytes) << key;
  }
}

}  // namespace
}  // namespace quorl::manifest
