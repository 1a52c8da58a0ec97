/*
 * Pins down the context that build_context() makes from the packaged content: configuration,
 * package data, window icon, content and access control. The fixture builds one context before its
 * first test and deletes it after its last, and the tests in between read it through a shared
 * static pointer. Expected values are mostly literals, so a changed setting fails here until its
 * expectation changes too. The icon tests at the end need no context and call the size and
 * decoding functions directly.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "manifest/context.h"
#include "manifest/window_icon.h"

namespace quorl::manifest {
namespace {

// The context is shared by all tests of the suite, so a test that changed it would affect those
// that run after it.
class ManifestContext : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = new framework::Context(build_context(packaged_content())); }
  static void TearDownTestSuite() { delete context_; }
  static framework::Context* context_;
};
// The static member needs this definition outside the class. It stays null until SetUpTestSuite()
// has run.
framework::Context* ManifestContext::context_ = nullptr;

// Decodes padded standard Base64. The buffer starts as long as the text, which is enough because
// four characters give at most three bytes, and is then cut to the decoded size. With no ignore
// list and no end pointer, a stray character anywhere, even a newline, is an error. That marks the
// running test as failed and returns an empty string, so the caller goes on.
std::string base64_decode(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    ADD_FAILURE() << "not Base64: " << text;
    return {};
  }
  bytes.resize(size);
  return bytes;
}

TEST_F(ManifestContext, Identity) {
  const auto& config = context_->config;
  EXPECT_EQ(config.product_name, "Quorl");
  EXPECT_EQ(config.main_binary_name, "Quorl");
  EXPECT_EQ(config.version, "0.2.9");
  EXPECT_EQ(config.identifier, "chat.quorl.desktop");
}

// What the web client's pages are written against.
TEST_F(ManifestContext, PageNames) {
  const framework::PageNames& names = context_->config.page_names;
  EXPECT_EQ(names.content_scheme, "quorl");
  EXPECT_EQ(framework::local_origin(names), "quorl://localhost");
  EXPECT_EQ(names.ipc_object, "__QUORL_IPC__");
}

TEST_F(ManifestContext, OneMainWindow) {
  // Fatal on a mismatch, because indexing an empty list below would be undefined.
  ASSERT_EQ(context_->config.windows.size(), 1u);
  const framework::WindowConfig& window = context_->config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_TRUE(window.create);
  EXPECT_EQ(window.url, "index.html");
  EXPECT_FALSE(window.drag_drop_enabled);
  // An unset position is an empty optional, which is different from a position of 0.
  EXPECT_FALSE(window.x.has_value());
  EXPECT_FALSE(window.y.has_value());
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 820);
  EXPECT_EQ(window.min_height, 560);
  EXPECT_FALSE(window.max_width.has_value());
  EXPECT_FALSE(window.max_height.has_value());
  EXPECT_TRUE(window.resizable);
  EXPECT_EQ(window.title, "");
  EXPECT_TRUE(window.focus);
  EXPECT_TRUE(window.transparent);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.decorations);
  EXPECT_EQ(window.title_bar_style, framework::TitleBarStyle::Overlay);
  ASSERT_TRUE(window.traffic_light_position.has_value());
  EXPECT_EQ(window.traffic_light_position->x, 13);
  EXPECT_EQ(window.traffic_light_position->y, 31);
  EXPECT_FALSE(window.incognito);
  EXPECT_FALSE(window.use_https_scheme);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.always_on_top || window.skip_taskbar ||
               window.center);
}

// The text is compared as a whole, so the order of directives and the spacing count. The adjacent
// literals join into one string, which is why the pieces before the last end in "; ".
TEST_F(ManifestContext, ContentSecurityPolicyText) {
  EXPECT_EQ(context_->config.csp,
            "default-src 'self'; "
            "script-src 'self' 'wasm-unsafe-eval'; "
            "img-src 'self' data: blob: asset: http://asset.localhost; "
            "media-src 'self' blob: asset: http://asset.localhost; "
            "style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; "
            "connect-src * blob: ws: wss: ipc: http://ipc.localhost; "
            "frame-src https://www.youtube-nocookie.com https://embed.diagrams.net blob:; "
            "object-src 'none'; "
            "base-uri 'none'; "
            "form-action 'none'");
}

TEST_F(ManifestContext, UpdaterIsTheOnlyPluginEntry) {
  const framework::Json& plugins = context_->config.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  const framework::Json& updater = plugins.at("updater");
  std::vector<std::string> keys;
  // Keys are collected in iteration order and compared as a list, so an added, missing or moved
  // key fails.
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  // The service macro must expand to a string literal, since it is joined to its neighbours at
  // compile time.
  EXPECT_EQ(updater["endpoints"],
            framework::Json::array({"https://" QUORL_DEFAULT_SERVICE "/downloads/desktop/latest.json"}));
  EXPECT_EQ(updater["windows"], framework::Json({{"installMode", "passive"}}));
}

// Two layers of Base64 are undone: the setting encodes a whole key file, and the second line of
// that file encodes the key itself.
TEST_F(ManifestContext, UpdaterKeyIsAWholeMinisignPublicKeyFile) {
  const std::string pubkey = context_->config.plugins["updater"]["pubkey"];
  ASSERT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const std::size_t newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
  ASSERT_TRUE(file.ends_with("\n"));
  // Takes the text between the first newline and the final one; the 2 stands for those two
  // newlines. In a 20-byte file with its first newline at index 10, this is 8 characters from
  // index 11. If the file had one line only, the length would wrap around, substr would give an
  // empty text, and the size check below would fail.
  const std::string key = base64_decode(file.substr(newline + 1, file.size() - newline - 2));
  ASSERT_EQ(key.size(), 2u + 8u + 32u);  // algorithm, key id, Ed25519 public key
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST_F(ManifestContext, PackageInformation) {
  const framework::PackageInfo& package = context_->package;
  EXPECT_EQ(package.name, "Quorl");
  // The two empty lists are the pre-release and build parts. This version has to change together
  // with the text expected in Identity.
  EXPECT_EQ(package.version, (framework::SemVer{0, 2, 9, {}, {}}));
  EXPECT_EQ(package.version.to_string(), "0.2.9");
  EXPECT_EQ(package.description, "Quorl desktop client");
  EXPECT_EQ(package.crate_name, "quorl-desktop");
  EXPECT_FALSE(package.authors.empty());
}

TEST_F(ManifestContext, DefaultWindowIconIsTheApplicationIconAt32Pixels) {
  ASSERT_TRUE(context_->default_window_icon.has_value());
  const framework::Image& icon = *context_->default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  // Transparent corners around an opaque tile.
  EXPECT_EQ(icon.rgba[3], 0);
  // Pixels are stored row by row with four bytes each, alpha last. Row 16, column 16 starts at (16
  // * 32 + 16) * 4 = 2112, so its alpha is byte 2115.
  const std::size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ(icon.rgba[centre + 3], 255);
}

TEST_F(ManifestContext, CarriesThePackagedContentAndTheAccessControl) {
  ASSERT_NE(context_->content, nullptr);
  EXPECT_TRUE(context_->content->get("/index.html").has_value());
  EXPECT_NE(context_->acl, nullptr);
}

TEST(ManifestWindowIcon, MetricsOfZeroOrLessCountAs32) {
  struct Case {
    int width_metric, height_metric;
    std::uint32_t width, height;
  };
  // Width and height fall back separately: {48, 0} keeps the 48 and replaces only the height.
  for (const Case& c :
       std::vector<Case>{{0, 0, 32, 32}, {-1, -5, 32, 32}, {48, 0, 48, 32}, {64, 64, 64, 64}}) {
    const IconSize size = large_icon_size(c.width_metric, c.height_metric);
    EXPECT_EQ(size.width, c.width) << c.width_metric;
    EXPECT_EQ(size.height, c.height) << c.height_metric;
  }
}

// The third input starts with a real PNG signature, so recognising the format is not enough to
// count as an image. decode_icon() answers with a reason, while default_window_icon() just comes
// back empty.
TEST(ManifestWindowIcon, BrokenImageGivesNoIcon) {
  const std::string png_head = "\x89PNG\r\n\x1a\n broken";
  for (const std::string& bytes : {std::string(), std::string("not an image"), png_head}) {
    // The span only borrows the bytes, which live until the end of this pass of the loop.
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
    const auto decoded = decode_icon(image, {32, 32});
    ASSERT_FALSE(decoded.has_value()) << bytes;
    EXPECT_FALSE(decoded.error().empty());
    EXPECT_FALSE(default_window_icon(image).has_value()) << bytes;
  }
}

}  // namespace
}  // namespace quorl::manifest
