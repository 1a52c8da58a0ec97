// The updater's check against a real local HTTPS server with a test CA.
#include <gtest/gtest.h>

#include <chrono>

#include "../support/updater/update_test_env.h"
#include "framework/updater.h"

namespace {

using framework::Json;
using namespace updater_test;

// Runs the updater's builder and check() on release descriptions from a test server, then the
// builder and the installer command line on plain values without one. check_latest() puts one
// route at /latest.json, builds an updater for that address and returns what check() says: an
// error text, an empty optional when nothing newer exists, or a release. The route stays in place
// afterwards, so a test can build further updaters with other settings and check the same
// description again. googletest makes a new fixture for each test, so no routes or recorded
// requests carry over.
class UpdaterCheckTest : public ::testing::Test {
 protected:
  framework::UpdaterSettings settings() const { return test_settings(server, temp.path()); }

  std::expected<framework::Updater, std::string> updater(std::vector<std::string> endpoints,
                                                         framework::UpdaterSettings with) const {
    // check() verifies nothing with the public key, so any text will do, and no installer starts,
    // so the exit callback can ignore its code. The 30 s set here are the limit that
    // ARequestEndsAtItsTimeOut scales down and finds again in the error text.
    return framework::UpdaterBuilder(updater_entry(endpoints, "unused"), std::move(with), [](int) {})
        .timeout(std::chrono::seconds(30))
        .build();
  }
  std::expected<std::optional<framework::Release>, std::string> check_latest(const Json& route) {
    server.serve({{"/latest.json", route}});
    auto built = updater({server.url("/latest.json")}, settings());
    // The prefix keeps a refused configuration apart from a failed check, since both come back as
    // the same kind of error text.
    if (!built) return std::unexpected("build failed: " + built.error());
    return built->check();
  }

  UpdateServer server;
  TempDir temp;
};

// A row has one of three outcomes: a version means an update, no version with an empty error means
// a successful check without an update, and a non-empty error means a failure. The loop looks at
// `error` first, so `version` plays no part in a failing row.
struct CheckCase {
  const char* name;
  Json route;
  std::optional<std::string> version;  // an update to this version
  std::string error;                   // else, when not empty, a failure containing this
};

Json description_of(Json fields) { return json_route(fields); }

TEST_F(UpdaterCheckTest, OutcomeOfEachDescription) {
  const Json package = {{"url", "https://127.0.0.1/p.exe"}, {"signature", "c2ln"}};
  // The running version is 0.2.9. Parts compare as numbers, so 0.2.10 is newer although it sorts
  // lower as text, and a pre-release ranks below its release, so 0.2.9-rc.1 is older. The version
  // is judged before the platform entry: 0.1.0 without a Windows package is simply no update,
  // while 0.3.0 without one is an error. A url of "u" passes, so check() does not judge the
  // package address. The oversized body has 2 << 20 = 2097152 bytes, twice the limit.
  const std::vector<CheckCase> cases = {
      {"no content", {{"status", 204}}, std::nullopt, ""},
      {"same version", description_of({{"version", "0.2.9"}, {"url", "u"}, {"signature", "s"}}), std::nullopt,
       ""},
      {"older version", description_of({{"version", "0.2.8"}, {"url", "u"}, {"signature", "s"}}),
       std::nullopt, ""},
      {"older pre-release", description_of({{"version", "0.2.9-rc.1"}, {"url", "u"}, {"signature", "s"}}),
       std::nullopt, ""},
      {"older, no entry for this platform",
       description_of({{"version", "0.1.0"}, {"platforms", {{"linux-x86_64", package}}}}), std::nullopt, ""},
      {"newer patch, numeric order",
       description_of({{"version", "0.2.10"},
                       {"notes", "n"},
                       {"pub_date", "2026-01-01T00:00:00Z"},
                       {"platforms", {{"windows-x86_64", package}}}}),
       "0.2.10", ""},
      {"newer pre-release",
       description_of({{"version", "0.3.0-beta.1"}, {"platforms", {{"windows-x86_64", package}}}}),
       "0.3.0-beta.1", ""},
      {"url and signature at the top",
       description_of({{"version", "1.0.0"}, {"notes", nullptr}, {"url", "u"}, {"signature", "s"}}), "1.0.0",
       ""},
      {"newer, no entry for this platform",
       description_of(
           {{"version", "0.3.0"}, {"platforms", {{"linux-x86_64", package}, {"windows-aarch64", package}}}}),
       std::nullopt, "no `windows-x86_64-nsis` or `windows-x86_64` in `platforms`"},
      {"entry without signature",
       description_of({{"version", "0.3.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}}}}}}),
       std::nullopt, "no `signature` for windows-x86_64"},
      {"neither platforms nor url", description_of({{"version", "0.3.0"}}), std::nullopt, "has no `url`"},
      {"platforms not an object", description_of({{"version", "0.3.0"}, {"platforms", Json::array()}}),
       std::nullopt, "`platforms` in the release description is not an object"},
      {"version not semantic", description_of({{"version", "1.0"}, {"url", "u"}, {"signature", "s"}}),
       std::nullopt, "the release version \"1.0\" is not a semantic version"},
      {"version a number", description_of({{"version", 3}, {"url", "u"}, {"signature", "s"}}), std::nullopt,
       "`version` in the release description is not a text"},
      {"no version", description_of({{"url", "u"}, {"signature", "s"}}), std::nullopt,
       "the release description has no `version`"},
      {"notes a number",
       description_of({{"version", "0.3.0"}, {"notes", 5}, {"url", "u"}, {"signature", "s"}}), std::nullopt,
       "`notes` in the release description is not a text"},
      {"pub_date an object",
       description_of({{"version", "0.3.0"}, {"pub_date", Json::object()}, {"url", "u"}, {"signature", "s"}}),
       std::nullopt, "`pub_date` in the release description is not a text"},
      {"not JSON",
       {{"body", "<html>down for maintenance</html>"}},
       std::nullopt,
       "the release description is not valid JSON"},
      {"empty body", {{"body", ""}}, std::nullopt, "the release description is not valid JSON"},
      {"JSON array", {{"body", "[1,2]"}}, std::nullopt, "the release description is not a JSON object"},
      {"not found", {{"status", 404}, {"body", "gone"}}, std::nullopt, "answered HTTP status 404"},
      {"server error", {{"status", 500}}, std::nullopt, "answered HTTP status 500"},
      {"oversized description",
       {{"body", std::string(2 << 20, ' ')}},
       std::nullopt,
       "the release description is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = check_latest(c.route);
    if (!c.error.empty()) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_NE(outcome.error().find(c.error), std::string::npos) << outcome.error();
      // The failure text must name the endpoint too, because with several endpoints configured the
      // cause alone would not tell which one gave it.
      EXPECT_NE(outcome.error().find(server.url("/latest.json")), std::string::npos) << outcome.error();
    } else {
      ASSERT_TRUE(outcome.has_value()) << outcome.error();
      // Compares only whether there is an update. It has to stop the test on a mismatch, because
      // the lines below dereference the optional.
      ASSERT_EQ(outcome->has_value(), c.version.has_value());
      if (c.version) {
        EXPECT_EQ((*outcome)->version, *c.version);
        EXPECT_EQ((*outcome)->current_version, kRunningVersion);
      }
    }
  }
}

// The description offers three Windows packages, and the bundle type in the settings decides
// between them. The key with the bundle type is tried first, then the plain platform key. The
// signature is checked along with the url, since a url from one entry with the signature of
// another could not be verified later.
TEST_F(UpdaterCheckTest, NewerReleaseCarriesThePackageOfThisPlatform) {
  const Json nsis = {{"url", "https://h/setup.exe"}, {"signature", "nsis-signature"}};
  const Json general = {{"url", "https://h/any.zip"}, {"signature", "general-signature"}};
  const Json msi = {{"url", "https://h/setup.msi"}, {"signature", "msi-signature"}};
  const Json fields = {
      {"version", "0.3.0"},
      {"notes", "Fixes"},
      {"pub_date", "2026-02-03T04:05:06Z"},
      {"platforms",
       {{"windows-x86_64", general}, {"windows-x86_64-nsis", nsis}, {"windows-x86_64-msi", msi}}}};

  // With the unchanged settings the bundle type is nsis, so `windows-x86_64-nsis` wins over the
  // general entry, although the general one is listed first.
  auto release = check_latest(json_route(fields));
  ASSERT_TRUE(release && *release) << (release ? "no update" : release.error());
  EXPECT_EQ((*release)->url, "https://h/setup.exe");
  EXPECT_EQ((*release)->signature, "nsis-signature");
  EXPECT_EQ((*release)->notes, "Fixes");
  EXPECT_EQ((*release)->pub_date, "2026-02-03T04:05:06Z");

  // Only the settings change from here on; the description served by check_latest() is still in
  // place, so the server needs no new route.
  auto msi_settings = settings();
  msi_settings.bundle_type = "msi";
  release = updater({server.url("/latest.json")}, msi_settings)->check();
  ASSERT_TRUE(release && *release);
  EXPECT_EQ((*release)->url, "https://h/setup.msi");

  // There is no `windows-x86_64-deb` entry, so the choice falls back to `windows-x86_64` instead
  // of failing.
  auto other_settings = settings();
  other_settings.bundle_type = "deb";
  release = updater({server.url("/latest.json")}, other_settings)->check();
  ASSERT_TRUE(release && *release);
  EXPECT_EQ((*release)->url, "https://h/any.zip");
}

TEST_F(UpdaterCheckTest, AsksForJsonAtTheExpandedEndpoint) {
  // Only the fully expanded address is served. A placeholder left as it stands would reach an
  // unknown path, which this server answers with 404, and the check would fail instead of finding
  // no update.
  server.serve({{"/u/windows/x86_64/0.2.9?kind=nsis", {{"status", 204}}}});
  // Both spellings must expand to the same address: plain braces, and braces percent-encoded as a
  // URL library may write them. The second path mixes %7B with %7b because hexadecimal digits in
  // an escape may have either case.
  for (const std::string path :
       {"/u/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}",
        "/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/{{current_version}}?kind=%7B%7Bbundle_type%7D%7D"}) {
    SCOPED_TRACE(path);
    const auto outcome = updater({server.url(path)}, settings())->check();
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_FALSE(outcome->has_value());
  }
  for (const Json& request : server.requests()) {
    EXPECT_EQ(request["path"], "/u/windows/x86_64/0.2.9?kind=nsis");
    EXPECT_EQ(request["accept"], "application/json");
  }
}

// An endpoint that answers with an error status hands over to the next one, and the first usable
// answer ends the search.
TEST_F(UpdaterCheckTest, TriesTheEndpointsInOrderUntilOneAnswers) {
  server.serve({{"/broken.json", {{"status", 503}}},
                {"/latest.json", json_route({{"version", "0.3.0"}, {"url", "u"}, {"signature", "s"}})}});
  const auto found = updater({server.url("/broken.json"), server.url("/latest.json")}, settings())->check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "0.3.0");

  // Here the working endpoint comes first, so the broken one behind it must not turn the result
  // into a failure.
  const auto failed = updater({server.url("/latest.json"), server.url("/broken.json")}, settings())->check();
  ASSERT_TRUE(failed && *failed) << "the first answer decides";

  // When no endpoint works, the error comes from the last one tried: the 404 of /missing.json, not
  // the 503 of /broken.json.
  const auto none = updater({server.url("/broken.json"), server.url("/missing.json")}, settings())->check();
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().find("HTTP status 404 for " + server.url("/missing.json")), std::string::npos)
      << none.error();
}

TEST_F(UpdaterCheckTest, SpeaksOnlyHttpsWithTrustedCertificates) {
  server.serve(
      {{"/latest.json", {{"status", 204}}},
       {"/moved.json", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/latest.json"}}}}}});

  // A plain http endpoint is refused by build(), before any request, so nothing has to listen on
  // that port.
  const auto plain = updater({"http://127.0.0.1:1/latest.json"}, settings());
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), "the update endpoint http://127.0.0.1:1/latest.json is not an https address");

  // The endpoint itself is https and passes build(); the http address appears only in the
  // redirect, so the rule has to hold again while the request is being followed.
  const auto redirected = updater({server.url("/moved.json")}, settings())->check();
  ASSERT_FALSE(redirected.has_value());
  EXPECT_NE(redirected.error().find("only https addresses are allowed"), std::string::npos)
      << redirected.error();

  // The server and its certificate stay the same and only the authority file differs, so the
  // failure can come only from verifying the certificate.
  auto untrusting = settings();
  untrusting.ca_file = server.other_ca_file();
  const auto untrusted = updater({server.url("/latest.json")}, untrusting)->check();
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_NE(untrusted.error().find("the server's certificate could not be verified"), std::string::npos)
      << untrusted.error();

  const auto unreachable = updater({"https://127.0.0.1:1/latest.json"}, settings())->check();
  ASSERT_FALSE(unreachable.has_value());
  // Only the start of the text is compared, because the reason after the colon comes from the
  // failed connection.
  EXPECT_NE(unreachable.error().find("could not check for updates at https://127.0.0.1:1/latest.json: "),
            std::string::npos)
      << unreachable.error();
}

TEST_F(UpdaterCheckTest, ARequestEndsAtItsTimeOut) {
  server.serve({{"/slow.json", {{"body", "{}"}, {"body_delay", 3}}}});
  auto quick = settings();
  // The limit is counted in units of `timeout_second`, so shrinking the unit shortens the wait
  // while the message still speaks of 30 s.
  quick.timeout_second = std::chrono::milliseconds(10);  // 30 s become 300 ms
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = updater({server.url("/slow.json")}, quick)->check();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(),
            "could not check for updates at " + server.url("/slow.json") + ": timed out after 30 s");
  // The body is held back for 3 s, so a shorter run shows that the limit ended the request and not
  // the arrival of the body.
  EXPECT_LT(took, std::chrono::seconds(3));
}

// Each of these entries is refused by build() with an exact text, so a wrong configuration shows
// up before any request is made.
TEST(UpdaterBuilderTest, RefusesAMalformedEntry) {
  framework::UpdaterSettings settings;
  // The version has to be set here, because an unknown running version is an error of its own and
  // would get in the way of the errors in the table.
  settings.current_version = *framework::SemVer::parse("0.2.9");
  const std::string key = "a2V5";
  // A missing `endpoints` and an empty list give the same error. An address without a scheme, such
  // as latest.json, is refused like one with a foreign scheme. `windows` may be left out, as the
  // earlier rows do, but when present it must be an object with a known install mode.
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "the updater configuration is not an object"},
      {{{"pubkey", key}}, "the updater configuration has no `endpoints`"},
      {{{"endpoints", Json::array()}, {"pubkey", key}}, "the updater configuration has no `endpoints`"},
      {{{"endpoints", {7}}, {"pubkey", key}}, "an update endpoint is not a text"},
      {{{"endpoints", {"ftp://h/latest.json"}}, {"pubkey", key}},
       "the update endpoint ftp://h/latest.json is not an https address"},
      {{{"endpoints", {"latest.json"}}, {"pubkey", key}},
       "the update endpoint latest.json is not an https address"},
      {{{"endpoints", {"https://h/l.json"}}}, "the updater configuration has no `pubkey` text"},
      {{{"endpoints", {"https://h/l.json"}}, {"pubkey", key}, {"windows", {{"installMode", "silent"}}}},
       "unknown install mode \"silent\" in the updater configuration"},
      {{{"endpoints", {"https://h/l.json"}}, {"pubkey", key}, {"windows", "passive"}},
       "`windows` of the updater configuration is not an object"},
  };
  for (const auto& [entry, error] : cases) {
    SCOPED_TRACE(entry.dump());
    const auto built = framework::UpdaterBuilder(entry, settings, [](int) {}).build();
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), error);
  }

  const Json good = {{"endpoints", {"HTTPS://h/l.json"}}, {"pubkey", key}};
  EXPECT_TRUE(framework::UpdaterBuilder(good, settings, [](int) {}).build().has_value());
  const auto unknown_version =
      framework::UpdaterBuilder(good, framework::UpdaterSettings{}, [](int) {}).build();
  ASSERT_FALSE(unknown_version.has_value());
  EXPECT_EQ(unknown_version.error(), "the running version is not known to the updater");
}

TEST(UpdaterInstallerCommandTest, SelectsTheInstallMode) {
  using framework::InstallerKind;
  using framework::InstallMode;
  const std::filesystem::path file = "C:/Temp/Quorl-0.3.0-abc.exe";
  // An NSIS installer is itself the program to run, and with BasicUi it gets no arguments. An MSI
  // database cannot be run directly, so msiexec.exe is the program and the file follows /i; the
  // mode then changes only the last argument. The order of the arguments is part of the
  // comparison.
  const std::vector<std::tuple<InstallerKind, InstallMode, std::string, std::vector<std::string>>> cases = {
      {InstallerKind::Nsis, InstallMode::Passive, file.string(), {"/P", "/R"}},
      {InstallerKind::Nsis, InstallMode::BasicUi, file.string(), {}},
      {InstallerKind::Nsis, InstallMode::Quiet, file.string(), {"/S", "/R"}},
      {InstallerKind::Msi, InstallMode::Passive, "msiexec.exe", {"/i", file.string(), "/passive"}},
      {InstallerKind::Msi, InstallMode::BasicUi, "msiexec.exe", {"/i", file.string(), "/qb"}},
      {InstallerKind::Msi, InstallMode::Quiet, "msiexec.exe", {"/i", file.string(), "/quiet"}},
  };
  for (const auto& [kind, mode, program, arguments] : cases) {
    const auto command = framework::installer_command(kind, mode, file);
    EXPECT_EQ(command.program, program);
    EXPECT_EQ(command.arguments, arguments);
  }
}

}  // namespace
