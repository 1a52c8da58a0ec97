// Update checks: whether this build can update itself, the one check that the
// background loop, the application menu and the page share, and the update
// thread that runs the background checks.
//
// Every check builds its own updater (framework/updater.h) from the
// configuration's "updater" entry with a 30 s request time-out and drops it
// when done; nothing is remembered between checks. Outcomes reach the pages as
// events, sent to every window (a failed emission is ignored):
//   update://available  the newer version as a JSON string
//   update://none       null (menu checks only)
//   update://error      the error text as a JSON string (menu checks only)
//
// Threads: checks block while the updater talks to the network, so they run
// as tasks on the application's asynchronous pool, never on the main thread.
// The update thread only sleeps and spawns checks; it never waits for one.
// Nothing here takes a lock: concurrent checks share only the application
// handle, which is thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>

#include "framework/app_handle.h"
#include "framework/json.h"
#include "framework/updater.h"

namespace quorl::updater {

// The log target of the update checks' records.
inline constexpr const char* kUpdaterTarget = "quorl_desktop_lib::updater";

// Request time-outs, in whole seconds, of a check and of an installation.
inline constexpr std::chrono::seconds kCheckTimeout{30};
inline constexpr std::chrono::seconds kInstallTimeout{600};

// When the background checks start: first_delay after the update thread
// begins, then every period, measured from one start to the next.
struct UpdateSchedule {
  std::chrono::milliseconds first_delay = std::chrono::seconds(3);
  std::chrono::milliseconds period = std::chrono::seconds(120);
};

// Whether this build updates itself: framework::has_updater_entry of the
// application's configuration.
bool updater_configured(const framework::AppHandle& app);

// A new updater from the configured entry with `timeout` per request, or the
// text of the error that creating it raised.
std::expected<framework::Updater, std::string> build_updater(const framework::AppHandle& app,
                                                             std::chrono::seconds timeout);

// Page command `check_for_updates`: the newer version as a JSON string, or
// null; an error is the rejection text. Blocks (run it on the pool).
std::expected<framework::Json, std::string> check_for_updates(const framework::AppHandle& app);

// Starts the detached update thread on a copy of `app`, unnamed (it keeps the
// system's name, that of the thread calling this) and with the system's
// default stack; it runs update_loop until the process ends. Panics with
// "failed to spawn thread" when the thread cannot be created.
void start_update_thread(framework::AppHandle app);

// Spawns periodic_update_check on the pool after schedule.first_delay and then
// every schedule.period, without waiting for any check. Returns only when
// `stop` is requested; the update thread's token never is.
void update_loop(framework::AppHandle app, UpdateSchedule schedule = {}, std::stop_token stop = {});

// One background check: logs "update available: <v>" (Info) and sends
// update://available, or logs "no update available" / "update check failed:
// <e>" (Debug), under kUpdaterTarget.
void periodic_update_check(framework::AppHandle app);

// One menu check: sends exactly one of update://available, update://none or
// update://error; writes no log line.
void menu_update_check(framework::AppHandle app);

}  // namespace quorl::updater
