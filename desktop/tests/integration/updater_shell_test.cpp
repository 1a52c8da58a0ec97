// The shell's update checks and installation in a running (headless)
// application: the page commands through the command router, the menu's
// check, the background check's log lines and events, against a real local
// HTTPS server, real minisign signatures and the recording xdg-open.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "../support/updater/update_test_env.h"
#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "framework/updater.h"
#include "lib/command_router.h"
#include "lib/menu.h"
#include "shell_test_app.h"
#include "updater/update_checks.h"
#include "updater/update_install.h"

namespace quorl::updater {
namespace {

using framework::Json;
using framework::headless::TestApp;
using namespace updater_test;
using namespace std::chrono_literals;

// Drives the shell's update commands and checks end to end against a local server, and compares
// answers, events, log lines and files. A test sets up the server's routes, usually through offer,
// which signs a package and describes it as a release; start then builds an application from the
// fixture's settings and key. Calls go in as page commands, menu choices or direct background
// checks. The installer's launch ends at the recording opener, which keeps what it was given.
// Settings must be changed before start.
class UpdaterShellTest : public ::testing::Test {
 public:
  UpdaterShellTest() : key(keys.path(), "release") {
    settings = test_settings(server, temp.path());
    setenv("XDG_DATA_HOME", (keys / "data").c_str(), 1);  // the log file's folder
  }
  ~UpdaterShellTest() override { unsetenv("XDG_DATA_HOME"); }

  // An application with the shell's commands and menu handler and, when
  // `with_updater`, an updater entry for the local server.
  std::unique_ptr<TestApp> start(bool with_updater = true,
                                 framework::logging::Level log_level = framework::logging::Level::Info) {
    framework::Builder builder;
    Json plugins = Json::object();
    if (with_updater) {
      // The section and the plugin come together, so without them the application has neither an
      // address to ask nor a key to check with.
      plugins["updater"] = updater_entry({server.url("/latest.json")}, key.public_key());
      builder.plugin(framework::updater_plugin(settings));
    }
    builder.plugin(
        framework::log_plugin({.level = log_level, .max_file_size = 1 << 20, .target_levels = {}}));
    builder.invoke_handler(route_command);
    builder.on_menu_event(handle_menu_event);
    auto app = builder.build(testing::shell_test_context(plugins));
    if (!app) throw std::runtime_error("the test application did not build: " + app.error());
    return std::make_unique<TestApp>(std::move(*app));
  }

  // Serves `package` as release `version`, signed for it.
  void offer(const Bytes& package, Json package_route = Json::object(), std::string version = "0.3.0") {
    // The package is stored first because both the signature and the served body are made from
    // that file.
    const auto file = server.put("package.bin", package);
    offer_signed(file, key.sign(file, release_comment(version)), std::move(package_route), version);
  }
  void offer_signed(const fs::path& file, const std::string& signature, Json package_route = Json::object(),
                    std::string version = "0.3.0") {
    // Adds the body to whatever the test passed in, so a test can alter the status, pieces or
    // delays and still serve the same package.
    package_route["body_file"] = file.string();
    server.serve({{"/latest.json", json_route(description(version, server.url("/package"), signature))},
                  {"/package", package_route}});
  }

  // Counts only deliveries to `main`, so an event that goes to several pages appears once in the
  // result.
  std::vector<Json> update_events(const TestApp& app, std::string_view event) const {
    std::vector<Json> payloads;
    for (const auto& delivery : app.events()) {
      if (delivery.event == event && delivery.webview_label == "main") payloads.push_back(delivery.payload);
    }
    return payloads;
  }
  // Flushes first because lines may still be waiting to be written when the file is read.
  std::string log_text() const {
    framework::logging::flush();
    return read_text(keys / "data/net.quorl.test/logs/Quorl.log");
  }

  // The order matters: the key is created in the folder `keys`, so that member has to exist before
  // it. `temp` is kept apart from the key and log files, because tests check that it is empty
  // after a failure.
  UpdateServer server;
  TempDir temp, keys;
  MinisignKey key;
  framework::UpdaterSettings settings;
  RecordingOpener opener;
};

// The ids of this process's threads.
std::set<std::string> thread_ids() {
  // Linux lists one folder per running thread there, named by its id.
  std::set<std::string> ids;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) ids.insert(entry.path().filename());
  return ids;
}

// The name the system shows for thread `id` of this process; empty once the
// thread has ended.
std::string thread_name(const std::string& id) {
  // If the thread has ended, the file cannot be opened, getline reads nothing and the name stays
  // empty.
  std::ifstream comm("/proc/self/task/" + id + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The full text, because the tests compare the page's answer and the event's payload with it for
// equality.
constexpr const char* kNoUpdaterText =
    "this build has no updater (a local bin/install-app build); install it from https://127.0.0.1/downloads";

// Goes through the page's check, the page's installation and the menu's check. Each must end in
// its own error without a request to the server or a progress event.
TEST_F(UpdaterShellTest, WithoutAnUpdaterEntryNothingIsAsked) {
  auto app = start(/*with_updater=*/false);
  EXPECT_FALSE(updater_configured(app->handle()));
  EXPECT_EQ(app->invoke("main", "check_for_updates", Json::object()),
            std::unexpected(std::string(kNoUpdaterText)));
  EXPECT_EQ(app->invoke("main", "install_update", Json::object()),
            std::unexpected(std::string("this build has no updater")));
  app->choose_menu_item("check_updates");
  const auto error = app->wait_event("update://error");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->payload, kNoUpdaterText);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(update_events(*app, "update://progress").empty());
}

// One server answer and the outcome that the page, the menu and the background check must all
// derive from it.
struct CheckCase {
  const char* name;
  Json route;
  Json answer;        // of check_for_updates; null: no update
  std::string error;  // else the rejection starts with this
};

// For each server answer the same check is made three ways: the page gets it as its answer, the
// menu as an event in every case, and the background check as an event only when there is a
// release.
TEST_F(UpdaterShellTest, EachWayOfCheckingReportsTheSameOutcome) {
  const Json newer = json_route(description("0.3.0", "https://127.0.0.1/p.exe", "s"));
  const std::vector<CheckCase> cases = {
      {"newer release", newer, "0.3.0", ""},
      {"no content", {{"status", 204}}, nullptr, ""},
      {"same version", json_route(description(kRunningVersion, "u", "s")), nullptr, ""},
      {"older version", json_route(description("0.2.0", "u", "s")), nullptr, ""},
      {"server error",
       {{"status", 500}},
       nullptr,
       "the update server answered HTTP status 500 for " + server.url("/latest.json")},
  };
  // The debug level is needed because the background check writes its quiet outcomes, no update
  // and failure, only there.
  auto app = start(true, framework::logging::Level::Debug);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve({{"/latest.json", c.route}});
    // The application is shared by all cases, so events of the case before have to go or they
    // would be taken for this one's.
    app->clear_events();

    const auto answer = app->invoke("main", "check_for_updates", Json::object());
    if (c.error.empty()) {
      EXPECT_EQ(answer, framework::CommandResult(c.answer));
    } else {
      ASSERT_FALSE(answer.has_value());
      // Compares the whole text, since the server's address and status are part of what the user
      // is shown.
      EXPECT_EQ(answer.error(), c.error);
    }

    app->choose_menu_item("check_updates");
    // A case with an error text expects the error event; otherwise a null answer means "none" and
    // a version means "available".
    const char* event = !c.error.empty()     ? "update://error"
                        : c.answer.is_null() ? "update://none"
                                             : "update://available";
    const auto delivered = app->wait_event(event);
    ASSERT_TRUE(delivered) << event;
    EXPECT_EQ(delivered->payload, c.error.empty() ? c.answer : Json(c.error));

    // Runs after the menu's event has arrived, so the two checks do not mix and the count below is
    // certain.
    periodic_update_check(app->handle());
    std::this_thread::sleep_for(200ms);  // a stray event would have arrived by now
    std::size_t update_events_seen = 0;
    for (const auto& delivery : app->events()) update_events_seen += delivery.event.starts_with("update://");
    // A release is announced twice, by the menu and in the background. The other outcomes give one
    // event, the menu's, because the background check only logs them.
    EXPECT_EQ(update_events_seen, c.answer.is_string() ? 2u : 1u)
        << "one from the menu, one from the background";
  }
  // Read once after all cases: the log holds the lines of every background check made in the loop.
  const std::string log = log_text();
  EXPECT_NE(log.find("[quorl_desktop_lib::updater][info] update available: 0.3.0"), std::string::npos) << log;
  EXPECT_NE(log.find("[quorl_desktop_lib::updater][debug] no update available"), std::string::npos) << log;
  EXPECT_NE(
      log.find("[quorl_desktop_lib::updater][debug] update check failed: the update server answered HTTP "
               "status 500 for " +
               server.url("/latest.json")),
      std::string::npos)
      << log;
}

// Once the first background check has reported, the update thread has long
// been running: it, and any thread started since (the pool's, should the
// check have started it), carries the name of the thread that started it.
TEST_F(UpdaterShellTest, TheUpdateThreadKeepsTheNameOfTheThreadThatStartedIt) {
  server.serve({{"/latest.json", json_route(description("0.3.0", "https://127.0.0.1/p.exe", "s"))}});
  auto app = start();
  // Linux thread names have at most 15 characters and a closing zero, so 16 bytes hold any of
  // them.
  char starter[16] = "";
  pthread_getname_np(pthread_self(), starter, sizeof starter);
  // Taken after the application has started, so its own threads are in the list and only later
  // ones are examined.
  const std::set<std::string> before = thread_ids();
  start_update_thread(app->handle());
  ASSERT_TRUE(app->wait_event("update://available", 30s)) << "the first check starts after 3 s";
  std::vector<std::string> names;
  for (const auto& id : thread_ids()) {
    if (before.contains(id)) continue;
    // A thread may end between the listing and this read. Its empty name says nothing and is left
    // out.
    if (std::string name = thread_name(id); !name.empty()) names.push_back(name);
  }
  ASSERT_FALSE(names.empty()) << "the update thread runs until the process ends";
  for (const auto& name : names) EXPECT_EQ(name, starter);
}

// The plugin's command answers with the whole release, whereas the shell's own check gives just
// the version. With no content from the server the answer is null.
TEST_F(UpdaterShellTest, ThePluginsOwnCheckAnswersTheRelease) {
  auto app = start();
  server.serve({{"/latest.json", json_route(description("0.3.0", "https://127.0.0.1/p.exe", "s"))}});
  EXPECT_EQ(app->invoke("main", "plugin:updater|check", Json::object()),
            framework::CommandResult(Json{{"version", "0.3.0"},
                                          {"currentVersion", kRunningVersion},
                                          {"date", "2026-01-02T03:04:05Z"},
                                          {"body", "test release"}}));
  server.serve({{"/latest.json", {{"status", 204}}}});
  EXPECT_EQ(app->invoke("main", "plugin:updater|check", Json::object()), framework::CommandResult(Json()));
}

// At the info level neither the missing update nor the failed check may leave a line in the log.
TEST_F(UpdaterShellTest, TheShippedLogLevelLeavesOutTheQuietOutcomes) {
  auto app = start(true, framework::logging::Level::Info);
  server.serve({{"/latest.json", {{"status", 204}}}});
  periodic_update_check(app->handle());
  server.serve({{"/latest.json", {{"status", 404}}}});
  periodic_update_check(app->handle());
  const std::string log = log_text();
  EXPECT_EQ(log.find("no update available"), std::string::npos) << log;
  EXPECT_EQ(log.find("update check failed"), std::string::npos) << log;
  // Shows that both checks really asked the server, so the missing lines are due to the level and
  // not to checks that never ran.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdaterShellTest, InstallationReportsEachPieceThenStartsTheInstallerAndExits) {
  // Sent in pieces of 100, 200 and 300 bytes with a pause between them, so that each arrives, and
  // is reported, separately.
  const Bytes package = executable(600);
  offer(package, {{"pieces", {100, 200, 300}}, {"piece_delay", 0.2}});
  auto app = start();
  // The call is never answered: stop waiting for it early, the installation goes on.
  const auto answer = app->invoke("main", "install_update", Json::object(), std::nullopt, 1s);

  EXPECT_EQ(app->wait_exit(10s), 0);
  EXPECT_FALSE(answer.has_value() && answer->is_null()) << "the page never gets a success answer";
  // Each payload is the number of bytes received so far and the total: 100, then 100 + 200 = 300,
  // then 600 of 600. The closing pair 1, 1 follows once the download is complete.
  EXPECT_EQ(update_events(*app, "update://progress"),
            (std::vector<Json>{{100, 600}, {300, 600}, {600, 600}, {1, 1}}));
  EXPECT_EQ(opener.opened_bytes(), package);
  // The package stays behind for the installer that was started, unlike after a failure, which
  // leaves the folder empty.
  EXPECT_EQ(temp.entries().size(), 1u);
}

// Straight through the router, so that no main loop decides whether an
// answer still reaches the page: the call's answer is never given, neither
// while the application ends nor when the task lets go of the call.
TEST_F(UpdaterShellTest, ASuccessfulInstallationLeavesThePageCallPending) {
  offer(executable(600));
  auto app = start();
  // Shared with the responder's callback, which may outlive this thread's interest in it; atomic
  // because the answer could come from another thread.
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto sink_token = std::make_shared<int>(0);
  const std::weak_ptr<int> sink_alive = sink_token;
  // The callback owns a copy of the token, so the token lives exactly as long as the callback
  // does.
  framework::Responder responder("install_update",
                                 [answers, sink_token](framework::CommandResult) { ++*answers; });
  // Gives up the test's own reference. Otherwise sink_alive could never expire.
  sink_token.reset();
  framework::Invocation call("install_update", Json::object(), {"main", "main", app->local_origin(), true},
                             app->handle(), std::move(responder));
  // `call` itself stays in scope until the end of the test, so the wait below can only succeed if
  // the responder has been moved out of it.
  ASSERT_TRUE(quorl::route_command(call));

  EXPECT_EQ(app->wait_exit(10s), 0);
  // The exit can be seen before the installation task has released the call, so its release is
  // awaited separately.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!sink_alive.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(sink_alive.expired()) << "the installation task still holds the call";
  // Checked after the release, so an answer given by the mere destruction of the responder would
  // be counted too.
  EXPECT_EQ(*answers, 0);
  EXPECT_TRUE(opener.opened());
}

// One way an installation can fail, with the progress seen before the failure and the exact
// rejection.
struct InstallCase {
  const char* name;
  // Receives the fixture, so a case can set routes and sign packages when its turn comes. The
  // fixture's members are public for this reason.
  std::function<void(UpdaterShellTest&)> serve;
  std::vector<Json> progress;  // the update://progress payloads
  std::string error;           // the rejection
};

// The cases follow the installation's steps: the check, the download, the signature, the signed
// version and the kind of package. The progress shows how far each got: the pair 1, 1 appears only
// where the download was completed.
TEST_F(UpdaterShellTest, AFailedInstallationRejectsAndLeavesNothing) {
  const Bytes package = executable(600);
  const std::string url = server.url("/package");
  const std::vector<InstallCase> cases = {
      {"release withdrawn",
       [](auto& t) {
         t.server.serve({{"/latest.json", {{"status", 204}}}});
       },
       {},
       "no update available"},
      {"only an older release",
       [](auto& t) {
         // Version 0.1.0 is older than the running one, so it is treated like no release at all
         // and the package is not requested.
         t.server.serve({{"/latest.json", json_route(description("0.1.0", "u", "s"))}});
       },
       {},
       "no update available"},
      {"check fails",
       [](auto& t) {
         t.server.serve({{"/latest.json", {{"body", "{"}}}});
       },
       {},
       "the release description is not valid JSON (from " + server.url("/latest.json") + ")"},
      {"package not found",
       [&](auto& t) {
         // The error status ends the download before any byte counts, so there is no progress.
         t.offer(package, {{"status", 404}});
       },
       {},
       "the update download answered HTTP status 404 for " + url},
      {"connection lost",
       [&](auto& t) {
         // The first 100 bytes arrive alone, then the rest up to byte 400, where the connection
         // closes. The reports are 100 and 400 of 600, without the closing pair.
         t.offer(package, {{"pieces", {100}}, {"piece_delay", 0.2}, {"close_after", 400}});
       },
       {{100, 600}, {400, 600}},
       "could not download the update from " + url + ": the connection closed after 400 of 600 bytes"},
      {"signature of other bytes",
       [&](auto& t) {
         const auto other = t.server.put("other.bin", executable(600));
         // Leaving out the content length makes the total unknown, so the progress carries null in
         // its place. The signature is made from the other file and is looked at only after the
         // download.
         t.offer_signed(t.server.put("package.bin", package), t.key.sign(other, release_comment("0.3.0")),
                        {{"content_length", nullptr}});
       },
       {{600, nullptr}, {1, 1}},
       "the package signature does not match the package"},
      {"signed for another version",
       [&](auto& t) {
         const auto file = t.server.put("package.bin", package);
         // The signature fits the bytes, so only the version in its signed comment, 0.4.0,
         // disagrees with the release 0.3.0.
         t.offer_signed(file, t.key.sign(file, release_comment("0.4.0")));
       },
       {{600, 600}, {1, 1}},
       "the package is signed for version 0.4.0, but the release is 0.3.0"},
      {"empty package", [](auto& t) { t.offer({}); }, {{1, 1}}, "the package is empty"},
      {"not an installer",
       [](auto& t) { t.offer(to_bytes("plain text")); },
       {{10, 10}, {1, 1}},
       "the package is not a Windows installer, a Windows Installer database or a zip archive holding one"},
  };
  // One application serves all cases, which also shows that a failed installation does not block
  // the next attempt.
  auto app = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve(*this);
    app->clear_events();
    const auto answer = app->invoke("main", "install_update", Json::object());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(update_events(*app, "update://progress"), c.progress);
    EXPECT_FALSE(opener.opened());
    // Whatever had been downloaded must be gone again, whichever step failed.
    EXPECT_TRUE(temp.entries().empty());
  }
  EXPECT_FALSE(app->wait_exit(0ms).has_value()) << "the application goes on";
}

TEST_F(UpdaterShellTest, ChecksAndInstallationsHaveTheirOwnTimeOuts) {
  // Shortens every second of the time-outs to 10 ms. It has to precede start, which passes the
  // settings to the plugin.
  settings.timeout_second = 10ms;  // a check's 30 s become 300 ms, an installation's 600 s 6 s
  const Bytes package = executable(600);
  const auto file = server.put("package.bin", package);
  Json slow_description =
      json_route(description("0.3.0", server.url("/package"), key.sign(file, release_comment("0.3.0"))));
  // The delay lies between the two shortened limits, beyond a check's 300 ms and within an
  // installation's 6 s, so the same slow answer fails the one and passes the other.
  slow_description["body_delay"] = 1;
  server.serve({{"/latest.json", slow_description}, {"/package", {{"body_file", file.string()}}}});
  auto app = start();
  // The message names the nominal 30 s, not the shortened time that really passed.
  EXPECT_EQ(app->invoke("main", "check_for_updates", Json::object()),
            std::unexpected("could not check for updates at " + server.url("/latest.json") +
                            ": timed out after 30 s"));
  // The result is ignored because a successful installation gives the page no answer; the exit
  // below is what counts.
  app->invoke("main", "install_update", Json::object(), std::nullopt, 1s);
  EXPECT_EQ(app->wait_exit(10s), 0) << "the installation's longer time-out let the slow check through";
  EXPECT_EQ(opener.opened_bytes(), package);
}

}  // namespace
}  // namespace quorl::updater
