// The framework's ready-made plugins.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/log.h"
#include "framework/plugin.h"

namespace framework {

// Single instance: a second launch calls `on_second_instance` in the first
// instance (on its main thread) and ends itself with exit code 0 before any
// window opens.
using SecondInstanceCallback =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance);

// Self-update: commands "plugin:updater|…"; configured from the context's
// plugins section entry "updater" (see framework/updater.h).
std::unique_ptr<Plugin> updater_plugin();

struct OpenerOptions {
  // Adds to every page a click handler that opens outside links with the
  // system's handler (target "_blank", or Ctrl/Shift held; primary button,
  // no Meta/Alt; schemes http, https, mailto, tel).
  bool open_links_on_click = false;
};
std::unique_ptr<Plugin> opener_plugin(OpenerOptions options);

std::unique_ptr<Plugin> notification_plugin();

struct LogSettings {
  logging::Level level = logging::Level::Info;
  std::uint64_t max_file_size = 10'000'000;
  // Per-target levels, e.g. the window-system and webview layers' targets.
  std::map<std::string, logging::Level> target_levels;
};
// Targets of the framework's own window-system and webview layers.
inline constexpr const char* kWindowSystemLogTarget = "gtk";
inline constexpr const char* kWebviewLogTarget = "webkit";
std::unique_ptr<Plugin> log_plugin(LogSettings settings);

namespace state_flags {
inline constexpr std::uint32_t kSize = 1, kPosition = 2, kMaximized = 4, kVisible = 8, kDecorations = 16,
                               kFullscreen = 32;
}
struct WindowStateSettings {
  std::uint32_t state_flags = 63;
  std::vector<std::string> denylist;  // labels never saved or restored
};
std::unique_ptr<Plugin> window_state_plugin(WindowStateSettings settings);

}  // namespace framework
