// The application context: everything an application starts from, fixed before
// the event loop runs and only read afterwards (safe to read from any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.h"
#include "framework/content.h"
#include "framework/json.h"
#include "framework/semver.h"

namespace framework {

// The names that the application's pages see. The application chooses them,
// since its pages are written against them; the framework has none of its own
// and only falls back to neutral ones.
struct PageNames {
  // The scheme that serves the packaged content: the application's own pages
  // have the local origin "<content_scheme>://localhost".
  std::string content_scheme = "app";
  // The IPC object in every page, window[ipc_object] (desktop/framework/IPC.md).
  std::string ipc_object = "__FRAMEWORK_IPC__";
};

// "<content_scheme>://localhost", the origin of the application's own pages.
inline std::string local_origin(const PageNames& names) { return names.content_scheme + "://localhost"; }

// macOS title-bar styles; no effect elsewhere.
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct LogicalPosition {
  double x = 0, y = 0;
};

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // a key of the packaged content, without "/"
  bool drag_drop_enabled = true;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool resizable = true;
  std::string title;
  bool focus = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;  // macOS only
  std::optional<LogicalPosition> traffic_light_position;   // macOS only
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool center = false;
  bool incognito = false;
  bool use_https_scheme = false;
};

struct Config {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;                // the content security policy sent with every page
  Json plugins = Json::object();  // the plugins section, e.g. {"updater": {...}}
  PageNames page_names;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Context {
  Config config;
  PackageInfo package;
  std::optional<Image> default_window_icon;
  std::shared_ptr<const ContentProvider> content;
  std::shared_ptr<const AccessControl> acl;
};

}  // namespace framework
