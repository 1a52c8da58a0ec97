/*
 * Drives serve_content over a small site held in memory and checks status, body, content type and
 * headers of what comes back. The fixture builds a table from the source files, wraps it in a
 * PackagedContent and puts that into a Context next to the configured policy; the tests then
 * request paths through serve(). Both the policy and the content are looked up on each request, so
 * a test can change the context between two calls without building the site again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content_table/table_builder.h"
#include "framework/content.h"
#include "framework/context.h"
#include "manifest/packaged_content.h"

namespace quorl::manifest {
namespace {

constexpr const char* kOrigin = "quorl://localhost";
// The script-src directive stands in the middle, so the tests can tell hashes added at the end of
// that directive from hashes added at the end of the whole policy.
constexpr const char* kPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'";

const std::string kIndex =
    "<!doctype html><title>entry</title><script type=module src=/assets/main-Bd4B.js></script>";
// The inline script has the same text as kScript, so both must give the same hash.
const std::string kNotify = "<!doctype html><title>alerts</title><script>console.log('hi');</script>";
const std::string kDocs = "<!doctype html><title>docs</title>";
const std::string kAbout = "<!doctype html><title>about</title>";
const std::string kScript = "console.log('hi');";
const std::string kWorker = "postMessage(1);";
const std::string kStyle = "body { color: red }";
// The length is given because the text starts with a NUL byte; without it the string would end
// there and be empty.
const std::string kWasm = std::string("\0asm\1\0\0\0", 8);
const std::string kModel = "glTF binary";
const std::string kSpaced = "a file with blanks in its name";

// Leaving out /index.html takes away the page that unknown paths fall back to; the other files are
// the same in both variants.
std::vector<SourceFile> site_files(bool with_entry_page) {
  std::vector<SourceFile> files{
      {"/notify.html", kNotify},
      {"/about.html", kAbout},
      {"/docs/index.html", kDocs},
      {"/assets/main-Bd4B.js", kScript},
      {"/assets/worker-Cx9.js", kWorker},
      {"/assets/app-D1.css", kStyle},
      {"/assets/quorl_core_bg-NG.wasm", kWasm},
      {"/room0/models/desk.glb", kModel},
      {"/room0/models/manifest.json", "[]"},
      {"/fonts/g/a b%.txt", kSpaced},
  };
  if (with_entry_page) files.push_back({"/index.html", kIndex});
  return files;
}

class ServeContent : public ::testing::Test {
 protected:
  // Can be called again within a test to replace the site. It returns void because ASSERT_TRUE
  // leaves the function with a bare return.
  void use_site(bool with_entry_page) {
    auto built = BuiltTable::build(site_files(with_entry_page), {.quality = 1});
    ASSERT_TRUE(built.has_value()) << built.error();
    // The table has to be stored before the content is made, since PackagedContent is built from
    // table_->table() below.
    table_ = std::move(*built);
    context_.config.csp = kPolicy;
    context_.content = std::make_shared<const PackagedContent>(table_->table());
  }
  void SetUp() override { use_site(true); }

  framework::ContentResponse serve(std::string_view path) {
    return framework::serve_content(context_, path, kOrigin);
  }

  // Compares names exactly, including case, and returns the first match. No value means that the
  // header is absent, which differs from a header with an empty value.
  static std::optional<std::string> header(const framework::ContentResponse& response,
                                           std::string_view name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

  // Declared before context_ so that it is destroyed after it: the content in the context is made
  // from this table, whose data is only a view.
  std::unique_ptr<const BuiltTable> table_;
  framework::Context context_;
};

// The hashes of the table's two scripts in byte order ('2' < 'V'). The leading blank lets the text
// follow the last script source directly.
const std::string kScriptHashes =
    " 'sha256-2nQZebN4Kn2xE6asiwFbuUiKl3e12Gn2o1okv7sJ3mc=' "
    "'sha256-V7Q9/DwmqvdPGQ4dy6ncNMsD52hvmuqtLSJ0fK6Mdr8='";

TEST_F(ServeContent, AnswersEachPathWithItsFileOrTheEntryPage) {
  struct Case {
    const char* path;
    std::string body;
    const char* content_type;
  };
  // A path may name a file directly or with ".html" or "/index.html" added; otherwise the entry
  // page answers, still with status 200. Escapes are decoded before the lookup: "a%20b%25.txt"
  // becomes "a b%.txt". In "a b%.txt" no two hex digits follow the "%", so it is kept.
  const std::vector<Case> cases{
      {"", kIndex, "text/html"},  // the bare origin
      {"/", kIndex, "text/html"},
      {"/index.html", kIndex, "text/html"},
      {"/notify.html", kNotify, "text/html"},
      {"/about", kAbout, "text/html"},  // path + ".html"
      {"/docs", kDocs, "text/html"},    // path + "/index.html"
      {"/docs/", kDocs, "text/html"},
      {"/room0/models", kIndex, "text/html"},  // a folder without a page
      {"/room0/models/", kIndex, "text/html"},
      {"/assets/missing-X.js", kIndex, "text/html"},  // a script the table lacks
      {"/assets/main-Bd4B.js", kScript, "text/javascript"},
      {"/assets/./main-Bd4B.js", kScript, "text/javascript"},
      {"/assets/app-D1.css", kStyle, "text/css"},
      {"/assets/quorl_core_bg-NG.wasm", kWasm, "application/wasm"},
      {"/room0/models/desk.glb", kModel, "model/gltf-binary"},
      {"/room0/models/manifest.json", "[]", "application/json"},
      {"/fonts/g/a%20b%25.txt", kSpaced, "text/plain"},  // percent-escapes decoded
      {"/fonts%2Fg/a%20b%25.txt", kSpaced, "text/plain"},
      {"/fonts/g/a b%.txt", kSpaced, "text/plain"},  // a malformed escape stays as it is
      {"/%69ndex.html", kIndex, "text/html"},
      {"/../index.html", kIndex, "text/html"},
  };
  for (const Case& c : cases) {
    const auto response = serve(c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    // Built from the iterator range, so the NUL bytes of the wasm file take part in the
    // comparison.
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body) << c.path;
    EXPECT_EQ(response.content_type, c.content_type) << c.path;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin) << c.path;
  }
}

TEST_F(ServeContent, PagesCarryThePolicyWithTheScriptAndPageHashes) {
  const std::string with_scripts =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'" + kScriptHashes + "; object-src 'none'";
  // The notify page's own inline script hashes like main-Bd4B.js.
  const std::string with_page_hash =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'" + kScriptHashes +
      " 'sha256-V7Q9/DwmqvdPGQ4dy6ncNMsD52hvmuqtLSJ0fK6Mdr8='; object-src 'none'";
  EXPECT_EQ(header(serve("/"), "Content-Security-Policy"), with_scripts);
  EXPECT_EQ(header(serve("/index.html"), "Content-Security-Policy"), with_scripts);
  // The path looks like a script, but the entry page is what gets sent, so the policy goes with
  // it.
  EXPECT_EQ(header(serve("/assets/missing-X.js"), "Content-Security-Policy"), with_scripts);
  // The same hash appears twice, once from the table's scripts and once from the page itself:
  // duplicates are not removed.
  EXPECT_EQ(header(serve("/notify.html"), "Content-Security-Policy"), with_page_hash);
  EXPECT_EQ(header(serve("/docs"), "Content-Security-Policy"), with_scripts);
  // Files that are not pages get no policy header at all.
  for (const char* path : {"/assets/main-Bd4B.js", "/assets/app-D1.css", "/assets/quorl_core_bg-NG.wasm"}) {
    EXPECT_EQ(header(serve(path), "Content-Security-Policy"), std::nullopt) << path;
  }
}

// Without a script-src directive there is no place for the hashes, so the text passes through as
// it is. An empty policy drops the header instead of sending an empty one.
TEST_F(ServeContent, PolicyWithoutScriptSourcesIsSentUnchanged) {
  context_.config.csp = "default-src 'self'; img-src data:";
  EXPECT_EQ(header(serve("/"), "Content-Security-Policy"), "default-src 'self'; img-src data:");
  context_.config.csp = "";
  EXPECT_EQ(header(serve("/"), "Content-Security-Policy"), std::nullopt);
}

// The message names the path without its leading and trailing slashes, so "/room0/models/" is
// reported as "room0/models", and the bare "/" as "index.html". Errors keep the origin header, so
// the page that asked can read them, but carry no policy.
TEST_F(ServeContent, WithoutTheEntryPageAnUnknownPathIsAnError) {
  use_site(false);
  for (const auto& [path, error] : std::vector<std::pair<std::string, std::string>>{
           {"/assets/missing.js", "asset not found: assets/missing.js"},
           {"/", "asset not found: index.html"},
           {"/room0/models/", "asset not found: room0/models"},
       }) {
    const auto response = serve(path);
    EXPECT_EQ(response.status, 500) << path;
    EXPECT_EQ(response.content_type, "text/plain") << path;
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), error) << path;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin) << path;
    EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt) << path;
  }
  // Files that exist are still served.
  EXPECT_EQ(serve("/notify.html").status, 200);
}

// A null content pointer is a handled state and gives the same answer as a table that lacks the
// entry page.
TEST_F(ServeContent, ContextWithoutContentAnswersTheError) {
  context_.content = nullptr;
  const auto response = serve("/");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "asset not found: index.html");
}

}  // namespace
}  // namespace quorl::manifest
