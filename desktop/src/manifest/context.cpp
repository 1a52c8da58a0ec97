/*
 * Assembles the start-up context by value from constants and two blobs embedded in the executable.
 * build_context calls one file-local helper for each larger part (window, policy, updater entry,
 * package version) and stores the results. The embedded key passes through base64 into the updater
 * entry, while the embedded icon is decoded by default_window_icon. The helpers share only
 * constants and do not depend on each other's order, but a version that does not parse ends in a
 * panic.
 */
#include "manifest/context.h"

#include <sodium.h>

#include <array>
#include <memory>
#include <string_view>

#include "framework/embedded.h"
#include "framework/panic.h"
#include "manifest/capabilities.h"
#include "manifest/window_icon.h"

// Each name becomes a function, called below, that yields the embedded bytes.
FRAMEWORK_EMBEDDED(quorl_icon_png)
FRAMEWORK_EMBEDDED(quorl_update_key)

namespace quorl::manifest {

namespace {

constexpr const char* kProductName = "Quorl";
constexpr const char* kVersion = QUORL_VERSION;  // the build's project version

framework::WindowConfig main_window() {
  framework::WindowConfig window;
  window.label = "main";
  window.create = true;
  window.url = "index.html";
  // Drops reach the page as ordinary drag-and-drop events, which it handles.
  window.drag_drop_enabled = false;
  window.width = 1200;
  window.height = 800;
  window.min_width = 820;
  window.min_height = 560;
  window.resizable = true;
  window.title = "";
  window.focus = true;
  // The page paints the whole background.
  window.transparent = true;
  window.visible = true;
  window.decorations = true;
  window.title_bar_style = framework::TitleBarStyle::Overlay;
  window.traffic_light_position = framework::LogicalPosition{13, 31};
  // The web client keeps its session, servers and settings in web storage.
  window.incognito = false;
  window.use_https_scheme = false;
  return window;
}

struct Directive {
  std::string_view name;
  std::string_view sources;
};

// The frames allowed are the privacy-enhanced video embeds and the diagram
// editor's embeds.
constexpr std::array<Directive, 11> kContentSecurityPolicy{{
    {"default-src", "'self'"},
    {"script-src", "'self' 'wasm-unsafe-eval'"},
    {"img-src", "'self' data: blob: asset: http://asset.localhost"},
    {"media-src", "'self' blob: asset: http://asset.localhost"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"font-src", "'self' data:"},
    {"connect-src", "* blob: ws: wss: ipc: http://ipc.localhost"},
    {"frame-src", "https://www.youtube-nocookie.com https://embed.diagrams.net blob:"},
    {"object-src", "'none'"},
    {"base-uri", "'none'"},
    {"form-action", "'none'"},
}};

// Joins the table into one header-style value. The separator goes in front of every directive but
// the first, giving "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; ..." with none at
// the end.
std::string content_security_policy() {
  std::string policy;
  for (const Directive& directive : kContentSecurityPolicy) {
    if (!policy.empty()) policy += "; ";
    policy.append(directive.name).append(" ").append(directive.sources);
  }
  return policy;
}

// Standard alphabet with padding. The encoded length counts a terminating NUL, which libsodium
// writes into the buffer: 3 bytes need 5 characters, and 4 remain after the pop. Empty input gives
// length 1 and so an empty string.
std::string base64(std::span<const std::uint8_t> bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
  text.pop_back();  // the terminating NUL
  return text;
}

// The key file's key line is already base64 text, so encoding the whole file wraps it a second
// time; a reader has to decode the outer layer before parsing the file.
framework::Json updater_entry() {
  framework::Json entry = framework::Json::object();
  entry["endpoints"] = framework::Json::array(
      {std::string("https://") + QUORL_DEFAULT_SERVICE + "/downloads/desktop/latest.json"});
  // The whole minisign public-key file (comment line and key line).
  entry["pubkey"] = base64(quorl_update_key());
  entry["windows"] = {{"installMode", "passive"}};
  return entry;
}

// Parses the same text that config.version carries unparsed. Dereferencing the result relies on
// panic not returning.
framework::SemVer package_version() {
  auto version = framework::SemVer::parse(kVersion);
  if (!version)
    framework::panic("the package version " + std::string(kVersion) + " is invalid: " + version.error());
  return *version;
}

}  // namespace

framework::PageNames page_names() { return {.content_scheme = "quorl", .ipc_object = "__QUORL_IPC__"}; }

framework::Context build_context(PackagedContent content) {
  framework::Context context;
  framework::Config& config = context.config;
  config.product_name = kProductName;
  config.main_binary_name = kProductName;
  config.version = kVersion;
  config.identifier = "chat.quorl.desktop";
  config.windows = {main_window()};
  config.csp = content_security_policy();
  config.plugins = {{"updater", updater_entry()}};
  config.page_names = page_names();

  // Copies only the view, so the tables behind it must outlive the context.
  context.content = std::make_shared<const PackagedContent>(content);
  context.default_window_icon = default_window_icon(quorl_icon_png());
  context.package = {kProductName, package_version(), "quorl", "Quorl desktop client", "quorl-desktop"};
  context.acl = build_access_control();
  return context;
}

}  // namespace quorl::manifest
