#include "updater/update_checks.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "framework/log.h"
#include "framework/panic.h"
#include "framework/thread.h"

namespace quorl::updater {
namespace {

constexpr const char* kNoUpdaterText =
    "this build has no updater (a local bin/install-app build); install it from "
    "https://" QUORL_DEFAULT_SERVICE "/downloads";

void log(framework::logging::Level level, std::string_view text) {
  framework::logging::write(kUpdaterTarget, level, text);
}

// Sleeps until `deadline`; false when `stop` was requested meanwhile.
bool sleep_until(std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

bool updater_configured(const framework::AppHandle& app) {
  return framework::has_updater_entry(app.config());
}

std::expected<framework::Updater, std::string> build_updater(const framework::AppHandle& app,
                                                             std::chrono::seconds timeout) {
  return framework::UpdaterBuilder(app).timeout(timeout).build();
}

namespace {

// The newest release's version text when it is newer than the running build,
// nullopt when there is no update, or an error text (the no-updater text when
// the updater is not configured). Blocks; writes no log line, sends no event.
std::expected<std::optional<std::string>, std::string> find_update(const framework::AppHandle& app) {
  if (!updater_configured(app)) return std::unexpected(kNoUpdaterText);
  const auto updater = build_updater(app, kCheckTimeout);
  if (!updater) return std::unexpected(updater.error());
  const auto release = updater->check();
  if (!release) return std::unexpected(release.error());
  if (!*release) return std::nullopt;
  return (*release)->version;
}

}  // namespace

std::expected<framework::Json, std::string> check_for_updates(const framework::AppHandle& app) {
  const auto found = find_update(app);
  if (!found) return std::unexpected(found.error());
  return *found ? framework::Json(**found) : framework::Json();
}

void start_update_thread(framework::AppHandle app) {
  if (!framework::start_detached_thread(framework::kUnnamed, [app = std::move(app)] { update_loop(app); })) {
    framework::panic("failed to spawn thread");
  }
}

void update_loop(framework::AppHandle app, UpdateSchedule schedule, std::stop_token stop) {
  // Deadlines advance from one start to the next, whatever a check takes.
  auto next_start = std::chrono::steady_clock::now() + schedule.first_delay;
  while (sleep_until(next_start, stop)) {
    app.spawn([check_app = app] { periodic_update_check(check_app); });
    next_start += schedule.period;
  }
}

void periodic_update_check(framework::AppHandle app) {
  using framework::logging::Level;
  const auto found = find_update(app);
  if (!found) {
    log(Level::Debug, "update check failed: " + found.error());
  } else if (*found) {
    log(Level::Info, "update available: " + **found);
    app.emit("update://available", **found);
  } else {
    log(Level::Debug, "no update available");
  }
}

void menu_update_check(framework::AppHandle app) {
  const auto found = find_update(app);
  if (!found) {
    app.emit("update://error", found.error());
  } else if (*found) {
    app.emit("update://available", **found);
  } else {
    app.emit("update://none", nullptr);
  }
}

}  // namespace quorl::updater
