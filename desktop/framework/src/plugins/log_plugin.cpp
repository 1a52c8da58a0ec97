// The logging plugin: turns the logging facility on with a rotating file in
// the application's log folder and standard output as destinations, and
// routes the window-system and webview libraries' own log messages in.
#include <glib.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "app_directories.h"
#include "framework/builder.h"
#include "framework/plugins.h"
#include "logging_setup.h"

namespace framework {
namespace {

logging::Level level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return logging::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return logging::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return logging::Level::Info;
  return logging::Level::Debug;
}

// WebKit's messages go to the webview target; GLib's, GTK's and everything
// else that logs through GLib to the window-system target.
const char* target_of(std::string_view domain) {
  if (domain.starts_with("WebKit") || domain.starts_with("webkit")) return kWebviewLogTarget;
  return kWindowSystemLogTarget;
}

GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  try {
    std::string_view domain, message;
    for (gsize i = 0; i < count; ++i) {
      std::string_view key = fields[i].key;
      if (fields[i].length >= 0) continue;  // only text fields are of use here
      if (key == "GLIB_DOMAIN")
        domain = static_cast<const char*>(fields[i].value);
      else if (key == "MESSAGE")
        message = static_cast<const char*>(fields[i].value);
    }
    const char* target = target_of(domain);
    logging::Level level = level_of(flags);
    if (logging::enabled(target, level))
      logging::write(target, level,
                     domain.empty() ? std::string(message) : fmt::format("{}: {}", domain, message));
  } catch (...) {
    // Nothing may unwind into GLib; a record that cannot be written is lost.
  }
  return G_LOG_WRITER_HANDLED;
}

std::string log_file_name(const Config& config) {
  std::string name = config.product_name.empty() ? config.main_binary_name : config.product_name;
  if (name.empty() || name.find('/') != std::string::npos) name = "app";
  return name + ".log";
}

class LogPlugin final : public Plugin {
 public:
  explicit LogPlugin(LogSettings settings) : settings_(std::move(settings)) {}

  std::string_view name() const override { return "log"; }

  std::expected<void, std::string> setup(App& app) override {
    const Config& config = app.handle().config();
    auto folder = detail::app_data_dir(config.identifier);
    if (!folder) return std::unexpected(folder.error());
    std::filesystem::path logs = *folder / "logs";
    std::error_code error;
    std::filesystem::create_directories(logs, error);
    if (error) return std::unexpected(fmt::format("cannot create {}: {}", logs.string(), error.message()));

    logging::Setup setup{.level = settings_.level, .target_levels = settings_.target_levels, .sinks = {}};
    try {
      // One earlier file is kept beside the current one.
      setup.sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          (logs / log_file_name(config)).string(), settings_.max_file_size, 1));
      setup.sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    } catch (const std::exception& failure) {
      return std::unexpected(fmt::format("cannot open the log file: {}", failure.what()));
    }
    logging::configure(std::move(setup));
    route_glib_messages();
    return {};
  }

 private:
  static void route_glib_messages() {
    // GLib accepts one writer per process, set once.
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(write_glib_record, nullptr, nullptr); });
  }

  LogSettings settings_;
};

}  // namespace

std::unique_ptr<Plugin> log_plugin(LogSettings settings) {
  return std::make_unique<LogPlugin>(std::move(settings));
}

}  // namespace framework
