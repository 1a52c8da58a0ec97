#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <spdlog/logger.h>

#include "framework/log.h"
#include "logging_setup.h"

namespace framework::logging {
namespace {

// "[2024-05-01][10:00:00][app::network][info] text"
constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Off:
      break;
  }
  return spdlog::level::off;
}

class Facility {
 public:
  void configure(Setup setup) {
    for (auto& sink : setup.sinks) sink->set_pattern(kPattern);
    std::lock_guard lock(mutex_);
    setup_ = std::move(setup);
    loggers_.clear();
  }

  bool active() {
    std::lock_guard lock(mutex_);
    return setup_.level != Level::Off;
  }

  bool enabled(std::string_view target, Level level) {
    std::lock_guard lock(mutex_);
    return level != Level::Off && level <= level_for(target);
  }

  void write(std::string_view target, Level level, std::string_view text) {
    std::shared_ptr<spdlog::logger> logger;
    {
      std::lock_guard lock(mutex_);
      if (level == Level::Off || level > level_for(target)) return;
      logger = logger_for(target);
    }
    // The sinks are thread-safe; writing outside the lock keeps a slow
    // destination from serialising every level check.
    logger->log(to_spdlog(level), "{}", text);
  }

  void flush() {
    std::lock_guard lock(mutex_);
    for (auto& sink : setup_.sinks) sink->flush();
  }

 private:
  // The level of the most specific configured target that is `target` itself
  // or one of its "::" ancestors; the overall level otherwise.
  Level level_for(std::string_view target) const {
    std::string_view probe = target;
    while (true) {
      if (auto found = setup_.target_levels.find(std::string(probe)); found != setup_.target_levels.end())
        return found->second;
      auto separator = probe.rfind("::");
      if (separator == std::string_view::npos) return setup_.level;
      probe = probe.substr(0, separator);
    }
  }

  std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    auto& logger = loggers_[std::string(target)];
    if (!logger) {
      logger =
          std::make_shared<spdlog::logger>(std::string(target), setup_.sinks.begin(), setup_.sinks.end());
      logger->set_level(spdlog::level::trace);
      // Each record goes out to its destinations as it is written: a process
      // that is killed, or crashes, keeps every line it wrote before.
      logger->flush_on(spdlog::level::trace);
    }
    return logger;
  }

  std::mutex mutex_;
  Setup setup_;  // guarded by mutex_
  // One logger per target, created on first use; all share setup_.sinks.
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers_;  // guarded by mutex_
};

Facility& facility() {
  static Facility instance;
  return instance;
}

}  // namespace

bool active() { return facility().active(); }
bool enabled(std::string_view target, Level level) { return facility().enabled(target, level); }
void write(std::string_view target, Level level, std::string_view text) {
  facility().write(target, level, text);
}
void configure(Setup setup) { facility().configure(std::move(setup)); }
void flush() { facility().flush(); }

}  // namespace framework::logging
