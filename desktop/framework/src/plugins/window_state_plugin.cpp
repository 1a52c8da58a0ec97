// Window-state persistence: each window's size, position, maximized,
// visible, decorated and full-screen state (as the flags select) is saved to
// a JSON file when the window is asked to close and when the application
// exits, and restored while a new window is still hidden. Windows of the
// denylist are never saved or restored. Main thread only.
#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "app_core.h"
#include "app_directories.h"
#include "framework/log.h"
#include "framework/plugins.h"

namespace framework {
namespace {

constexpr const char* kStateFileName = ".window-state.json";
constexpr const char* kLogTarget = "window_state";

struct SavedWindow {
  int x = 0, y = 0, width = 0, height = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
};

SortedJson to_json(const SavedWindow& w) {
  return {{"x", w.x},
          {"y", w.y},
          {"width", w.width},
          {"height", w.height},
          {"maximized", w.maximized},
          {"visible", w.visible},
          {"decorated", w.decorated},
          {"fullscreen", w.fullscreen}};
}

// Members of the wrong type or missing keep their defaults.
SavedWindow from_json(const SortedJson& j) {
  SavedWindow w;
  auto read = [&](const char* key, auto& out) {
    auto found = j.find(key);
    if (found == j.end()) return;
    using T = std::remove_reference_t<decltype(out)>;
    if constexpr (std::is_same_v<T, bool>) {
      if (found->is_boolean()) out = found->template get<bool>();
    } else if (found->is_number_integer()) {
      out = found->template get<int>();
    }
  };
  read("x", w.x), read("y", w.y), read("width", w.width), read("height", w.height);
  read("maximized", w.maximized), read("visible", w.visible), read("decorated", w.decorated);
  read("fullscreen", w.fullscreen);
  return w;
}

class WindowStatePlugin final : public Plugin {
 public:
  explicit WindowStatePlugin(WindowStateSettings settings) : settings_(std::move(settings)) {}

  std::string_view name() const override { return "window-state"; }

  std::expected<void, std::string> setup(App& app) override {
    core_ = detail::AppCore::of(app).get();  // the core owns this plugin and outlives it
    auto folder = detail::app_config_dir(core_->context().config.identifier);
    if (!folder) return std::unexpected(folder.error());
    path_ = *folder / kStateFileName;
    load();
    return {};
  }

  void on_window_created(std::string_view label, bool& visible) override {
    if (denied(label)) return;
    auto found = saved_.find(std::string(label));
    if (found == saved_.end()) return;
    restore(label, found->second, visible);
  }

  void on_window_event(std::string_view label, const WindowEvent& event) override {
    if (event.kind != WindowEvent::Kind::CloseRequested) return;
    if (remember(label)) write();
  }

  void on_exit() override {
    bool changed = false;
    for (const auto& label : core_->backend().window_labels()) changed |= remember(label);
    if (changed) write();
  }

 private:
  bool has(std::uint32_t flag) const { return (settings_.state_flags & flag) != 0; }

  bool denied(std::string_view label) const {
    return std::ranges::find(settings_.denylist, label) != settings_.denylist.end();
  }

  void restore(std::string_view label, const SavedWindow& saved, bool& visible) {
    detail::BackendWindow* window = core_->backend().window(label);
    if (!window) return;
    if (has(state_flags::kDecorations)) window->set_decorations(saved.decorated);
    if (has(state_flags::kSize) && saved.width > 0 && saved.height > 0)
      window->set_size(detail::Size{saved.width, saved.height});
    // A position that is on no monitor any more (one was unplugged) would
    // leave the window out of reach: it keeps its default place then.
    if (has(state_flags::kPosition) && core_->backend().monitor_from_point(saved.x, saved.y))
      window->set_position(detail::Position{saved.x, saved.y});
    if (has(state_flags::kMaximized) && saved.maximized) window->set_maximized(true);
    if (has(state_flags::kFullscreen) && saved.fullscreen) window->set_fullscreen(true);
    if (has(state_flags::kVisible)) visible = saved.visible;
  }

  // Takes the window's current state into saved_; false when nothing was taken.
  bool remember(std::string_view label) {
    if (denied(label)) return false;
    const detail::BackendWindow* window = core_->backend().window(label);
    if (!window) return false;  // the window is already gone
    SavedWindow& saved = saved_[std::string(label)];
    bool maximized = window->is_maximized();
    // A maximized, minimized or full-screen window's geometry is not the one
    // it returns to: the last normal geometry stays saved.
    if (!maximized && !window->is_minimized() && !window->is_fullscreen()) {
      if (has(state_flags::kSize)) {
        detail::Size size = window->inner_size();
        saved.width = size.width, saved.height = size.height;
      }
      if (has(state_flags::kPosition)) {
        detail::Position position = window->outer_position();
        saved.x = position.x, saved.y = position.y;
      }
    }
    if (has(state_flags::kMaximized)) saved.maximized = maximized;
    if (has(state_flags::kFullscreen)) saved.fullscreen = window->is_fullscreen();
    if (has(state_flags::kVisible)) saved.visible = window->is_visible();
    if (has(state_flags::kDecorations)) saved.decorated = window->is_decorated();
    return true;
  }

  void load() {
    std::ifstream in(path_);
    if (!in) return;  // nothing saved yet
    SortedJson all = SortedJson::parse(in, nullptr, false);
    if (!all.is_object()) {
      logging::write(kLogTarget, logging::Level::Warn,
                     fmt::format("ignoring {}: not a JSON object", path_.string()));
      return;
    }
    for (const auto& [label, state] : all.items())
      if (state.is_object()) saved_[label] = from_json(state);
  }

  // Written to a temporary file first, so a crash mid-write never leaves a
  // truncated state file behind.
  void write() {
    SortedJson all = SortedJson::object();
    for (const auto& [label, state] : saved_) all[label] = to_json(state);
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    std::filesystem::path temporary = path_;
    temporary += ".tmp";
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << all.dump();
      if (!out.flush()) {
        logging::write(kLogTarget, logging::Level::Error,
                       fmt::format("cannot save the window state to {}", temporary.string()));
        return;
      }
    }
    std::filesystem::rename(temporary, path_, error);
    if (error)
      logging::write(kLogTarget, logging::Level::Error,
                     fmt::format("cannot save the window state to {}: {}", path_.string(), error.message()));
  }

  WindowStateSettings settings_;
  detail::AppCore* core_ = nullptr;
  std::filesystem::path path_;
  std::map<std::string, SavedWindow> saved_;  // by label; main thread only
};

}  // namespace

std::unique_ptr<Plugin> window_state_plugin(WindowStateSettings settings) {
  return std::make_unique<WindowStatePlugin>(std::move(settings));
}

}  // namespace framework
