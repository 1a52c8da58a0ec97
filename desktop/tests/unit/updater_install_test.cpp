// The updater's download, signature check and installer start, against a real
// local HTTPS server, real minisign and libsodium signatures, and the
// recording xdg-open stand-in.
#include <gtest/gtest.h>

#include <chrono>

#include "../support/updater/update_test_env.h"
#include "framework/updater.h"

namespace {

using framework::Json;
using namespace updater_test;

// Takes packages through the whole path from check to installer start and compares what is left
// behind. install() serves the package and its description, runs check() and then
// download_and_install(), whose callbacks fill `pieces`, `finished` and `exits`; RecordingOpener
// notes the started file, and the temporary folder shows what was kept. These records add up over
// a test, so tests that install repeatedly clear the ones they compare and remove the started
// installer where the folder is checked again. A package must be signed before install() is
// called, because its signature goes into the served description.
struct Piece {
  std::size_t length;
  std::optional<std::uint64_t> total;
  bool operator==(const Piece&) const = default;
};

class UpdaterInstallTest : public ::testing::Test {
 public:
  // `keys` is declared before `key`, so the folder exists when the key pair is made in it.
  UpdaterInstallTest() : key(keys.path(), "release") {}

  // Serves `package` at /package with `route` options and a description of
  // `version` signed with `signature`, then checks, downloads and installs.
  std::expected<void, std::string> install(const Bytes& package, const std::string& signature,
                                           Json route = Json::object(), std::string version = "0.3.0") {
    // Written after the caller's options are in `route`, so a test can change headers and timing
    // but the body is the given package. The server reads it from a file instead of from the
    // route.
    route["body_file"] = server.put("package.bin", package).string();
    server.serve({{"/latest.json", json_route(description(version, server.url("/package"), signature))},
                  {"/package", route}});
    // The exit callback only notes the code. In the application it is the place where the process
    // ends; here the test has to go on and look at the results.
    auto updater = framework::UpdaterBuilder(updater_entry({server.url("/latest.json")}, public_key),
                                             settings, [this](int code) { exits.push_back(code); })
                       .build();
    if (!updater) return std::unexpected("build: " + updater.error());
    const auto release = updater->check();
    // Both outcomes without a release give one fixed text, so a problem in the check cannot pass
    // for one of the download errors that the tests compare.
    if (!release || !*release) return std::unexpected("check found no release");
    return updater->download_and_install(
        **release,
        [this](std::size_t length, std::optional<std::uint64_t> total) {
          pieces.push_back({length, total});
        },
        [this] { ++finished; });
  }
  // Signs `package` with the real minisign (prehashed unless legacy).
  std::string signed_by_minisign(const Bytes& package, bool legacy = false, std::string version = "0.3.0") {
    // Signing needs the package as a file. `version` goes into the trusted comment only,
    // independent of the version that install() announces, which lets a test make the two
    // disagree.
    return key.sign(server.put("to-sign.bin", package), release_comment(version), legacy);
  }
  // Adds up the piece lengths, because each piece carries its own length and not a running
  // position.
  std::uint64_t received() const {
    std::uint64_t sum = 0;
    for (const auto& piece : pieces) sum += piece.length;
    return sum;
  }
  // Holds only while no installer was started into the fixture's `opener` and no file is left from
  // an earlier install. The front() in the message is evaluated only when the check fails, and
  // then there is an entry to name.
  void expect_nothing_installed() {
    EXPECT_TRUE(temp.entries().empty()) << "left in the temporary folder: " << temp.entries().front();
    EXPECT_FALSE(opener.opened());
    EXPECT_TRUE(exits.empty());
  }

  UpdateServer server;
  // Two folders, so that key files and zip archives made by the tests do not show up in
  // temp.entries(), which must list only what the updater leaves.
  TempDir temp, keys;
  MinisignKey key;
  // Members are initialised in the order of declaration: this needs `key`, and `settings` below
  // needs `server` and `temp`. Tests may replace both before they call install().
  std::string public_key = key.public_key();
  framework::UpdaterSettings settings = test_settings(server, temp.path());
  RecordingOpener opener;
  std::vector<Piece> pieces;
  int finished = 0;
  std::vector<int> exits;
};

TEST_F(UpdaterInstallTest, StartsTheVerifiedInstallerAndEndsTheApplication) {
  const Bytes package = executable(600);
  // The pauses between the pieces let each one arrive on its own, so the callback can be checked
  // piece by piece: lengths 100, 200 and 300, each with the announced total of 600.
  ASSERT_TRUE(
      install(package, signed_by_minisign(package), {{"pieces", {100, 200, 300}}, {"piece_delay", 0.2}}));

  EXPECT_EQ(pieces, (std::vector<Piece>{{100, 600}, {200, 600}, {300, 600}}));
  EXPECT_EQ(finished, 1);
  // The application is asked to end once, with code 0, so that the installer can replace its
  // files.
  EXPECT_EQ(exits, std::vector<int>{0});
  ASSERT_TRUE(opener.opened());
  EXPECT_EQ(opener.opened_bytes(), package);
  // The one file left is the installer that was started, named for its kind.
  ASSERT_EQ(temp.entries().size(), 1u);
  const std::string installer = temp.entries().front();
  EXPECT_TRUE(installer.starts_with("update-0.3.0-") && installer.ends_with(".exe")) << installer;
  // The opener records one argument per line, so this also proves that the path was the only
  // argument.
  EXPECT_EQ(opener.arguments(), (temp / installer).string() + "\n");
  const auto requests = server.requests();
  // One request for the description and one for the package; the second asks for binary data,
  // where the check asks for JSON.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["path"], "/package");
  EXPECT_EQ(requests[1]["accept"], "application/octet-stream");
}

TEST_F(UpdaterInstallTest, ReportsPiecesWithoutATotalWhenNoneIsAnnounced) {
  const Bytes package = executable(200'000);
  // A null length makes the server leave the header out. The progress then has no total, but the
  // download must still deliver all 200000 bytes and complete.
  ASSERT_TRUE(install(package, signed_by_minisign(package), {{"content_length", nullptr}}));
  ASSERT_FALSE(pieces.empty());
  for (const auto& piece : pieces) EXPECT_EQ(piece.total, std::nullopt);
  EXPECT_EQ(received(), package.size());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(opener.opened_bytes(), package);
}

TEST_F(UpdaterInstallTest, AnAnnouncedSizeThatIsNoNumberCountsAsNone) {
  const Bytes package = executable(600);
  const std::string signature = signed_by_minisign(package);
  struct Case {
    Json content_length;  // the header's text as the server sends it
    std::optional<std::uint64_t> total;
  };
  // Only plain decimal digits count, with blanks around them allowed. A sign, a list such as "600,
  // 600" or a number too large for 64 bits is treated like a missing header: the install still
  // succeeds and only the total is absent.
  const Case cases[] = {
      {"abc", std::nullopt},  {"-600", std::nullopt},     {"", std::nullopt},
      {"+600", std::nullopt}, {"600, 600", std::nullopt}, {"99999999999999999999999", std::nullopt},
      {" 600 ", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_length.dump());
    RecordingOpener case_opener;
    pieces.clear(), finished = 0, exits.clear();
    ASSERT_TRUE(install(package, signature, {{"content_length", c.content_length}}));
    ASSERT_FALSE(pieces.empty());
    for (const auto& piece : pieces) EXPECT_EQ(piece.total, c.total);
    EXPECT_EQ(received(), package.size());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(case_opener.opened_bytes(), package);
    // A started installer stays in the folder, so it is removed here to give the next case an
    // empty one.
    for (const auto& name : temp.entries()) std::filesystem::remove(temp / name);
  }
}

TEST_F(UpdaterInstallTest, AnAnnouncedSizeBeyondTheMemoryIsAnErrorText) {
  // The limit of 2^62 bytes lies above the announced 2^61, so the size check lets the package
  // through and the request for memory is what fails. That must come back as an error text and not
  // as an exception.
  settings.max_package_size = std::uint64_t{1} << 62;
  const Bytes package = executable(600);
  const auto outcome =
      install(package, signed_by_minisign(package), {{"content_length", std::uint64_t{1} << 61}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "could not download the update from " + server.url("/package") +
                                 ": there is not enough memory for a package of 2305843009213693952 bytes: "
                                 "Cannot allocate memory (os error 12)");
  // No piece was reported, so the memory is requested before the first byte is passed on.
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(finished, 0);
  expect_nothing_installed();
}

TEST_F(UpdaterInstallTest, APackageOfSeveralMebibytesArrivesWhole) {
  // Large enough for storage reserved up front and storage that grows to
  // span several huge pages.
  const Bytes package = executable((5u << 20) + 123);
  const std::string signature = signed_by_minisign(package);
  // The first route announces the size, 5 * 1048576 + 123 = 5243003 bytes, so the storage can be
  // reserved at once. The second leaves it out, so the storage has to grow during the download.
  for (const Json& route : {Json::object(), Json{{"content_length", nullptr}}}) {
    SCOPED_TRACE(route.dump());
    pieces.clear(), finished = 0, exits.clear();
    ASSERT_TRUE(install(package, signature, route));
    EXPECT_EQ(received(), package.size());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(opener.opened_bytes(), package);
  }
}

// A prehashed signature's digest is taken on a reader thread that follows the
// package while it arrives: also while its storage grows and moves (no
// announced size), and when the download breaks off under it. Run under
// ThreadSanitizer too.
class UpdaterDownloadConcurrency : public UpdaterInstallTest {};

// The fixture adds nothing to its base; its own suite name lets a filter select this test alone.
// The first install succeeds only if the digest was taken from the right bytes even though the
// storage moved.
TEST_F(UpdaterDownloadConcurrency, TheDigestFollowsAPackageThatGrowsOrBreaksOff) {
  const Bytes package = executable((3u << 20) + 7);
  const std::string signature = signed_by_minisign(package);
  ASSERT_TRUE(install(package, signature, {{"content_length", nullptr}}));
  EXPECT_EQ(opener.opened_bytes(), package);
  EXPECT_GT(pieces.size(), 4u) << "the storage grew several times";

  for (const auto& name : temp.entries()) std::filesystem::remove(temp / name);
  RecordingOpener case_opener;
  pieces.clear(), finished = 0, exits.clear();
  // The server stops after 1 << 20 = 1048576 of the 3 * 1048576 + 7 = 3145735 bytes. The digest is
  // unfinished at that point, and install() must still return with an error instead of waiting for
  // bytes that will not come.
  const auto broken = install(package, signature, {{"close_after", 1 << 20}});
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().ends_with("the connection closed after 1048576 of 3145735 bytes"))
      << broken.error();
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(case_opener.opened());
}

// The user may quit while update checks are still in flight on worker
// threads: the process must end with its own exit code, not crash in the TLS
// library that the exit is tearing down.
TEST_F(UpdaterInstallTest, QuittingDuringChecksEndsWithTheExitCode) {
  // Only check() runs in this test, so the signature and the package address in the description
  // are not used.
  server.serve({{"/latest.json", json_route(description("0.3.0", server.url("/package"), "unused"))}});
  auto updater =
      framework::UpdaterBuilder(updater_entry({server.url("/latest.json")}, public_key), settings, [](int) {
      }).build();
  ASSERT_TRUE(updater);
  GTEST_FLAG_SET(death_test_style, "fast");  // the child uses this fixture's server
  // The block runs in a child process. std::exit() does not unwind the stack, so `checks` and
  // `updater` still exist while the detached workers go on using them.
  EXPECT_EXIT(
      {
        std::atomic<int> checks = 0;
        for (int worker = 0; worker < 4; ++worker) {
          // The workers are detached and loop without end, so nothing waits for them and the exit
          // finds them in the middle of their checks. Waiting for eight finished checks first
          // makes sure that connections are really being made by then.
          std::thread([&] {
            for (;;) {
              (void)updater->check();  // a new connection and handshake each time
              ++checks;
            }
          }).detach();
        }
        while (checks < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// `sign` is a function because a signature depends on the package made for the case and often on
// the fixture's key. `error` is compared as a prefix, since some texts go on with details such as
// a key id.
struct SignatureCase {
  const char* name;
  std::function<std::string(UpdaterInstallTest&, const Bytes&)> sign;
  std::string error;  // empty: installs
};

TEST_F(UpdaterInstallTest, AcceptsOnlyAnAuthenticSignatureOfThisKeyAndRelease) {
  const SodiumKey other;
  // A trusted comment without a version is accepted, but one that names a version must match the
  // release. That keeps an authentic signature for 0.2.1 from passing for 0.3.0. The other package
  // has the same size, so its length cannot give it away.
  const std::vector<SignatureCase> cases = {
      {"minisign, prehashed", [](auto& t, const Bytes& p) { return t.signed_by_minisign(p); }, ""},
      {"minisign, legacy", [](auto& t, const Bytes& p) { return t.signed_by_minisign(p, true); }, ""},
      {"no version in the comment",
       [](auto& t, const Bytes& p) {
         return t.key.sign(t.server.put("s.bin", p), "timestamp:1\tfile:s.bin");
       },
       ""},
      {"another package's signature",
       [](auto& t, const Bytes& p) { return t.signed_by_minisign(executable(p.size())); },
       "the package signature does not match the package"},
      {"another key",
       [&other](auto&, const Bytes& p) { return other.sign(p, release_comment("0.3.0"), true); },
       "the package was signed with another key (key id "},
      {"edited trusted comment",
       [](auto& t, const Bytes& p) {
         const auto file = t.server.put("edited.bin", p);
         t.key.sign(file, release_comment("0.3.0"));
         std::string text = read_text(file.string() + ".minisig");
         // Replaces the 13 characters of `version:0.3.0` by as many, so the file keeps its form
         // and only the comment's own signature can reveal the change. The expected error names
         // the altered comment and not version 0.3.1, so the comment is verified before its
         // version is read.
         text.replace(text.find("version:0.3.0"), 13, "version:0.3.1");
         return base64(text);
       },
       "the trusted comment of the package signature has been altered"},
      {"made for another version",
       [](auto& t, const Bytes& p) { return t.signed_by_minisign(p, false, "0.2.1"); },
       "the package is signed for version 0.2.1, but the release is 0.3.0"},
      {"not base64", [](auto&, const Bytes&) { return std::string("not base64!"); },
       "the package signature is not valid base64"},
      {"not a signature file", [](auto&, const Bytes&) { return base64("untrusted comment: x\nAAAA\n"); },
       "the package signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOpener case_opener;  // a fresh record per case
    pieces.clear(), finished = 0, exits.clear();
    const Bytes package = executable(3000);
    const auto outcome = install(package, c.sign(*this, package));
    // The completion callback reports the end of the download, not the success of the install, so
    // it comes once even when the signature is then refused.
    EXPECT_EQ(finished, 1);
    if (c.error.empty()) {
      ASSERT_TRUE(outcome.has_value()) << outcome.error();
      EXPECT_EQ(case_opener.opened_bytes(), package);
      for (const auto& name : temp.entries()) std::filesystem::remove(temp / name);
    } else {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
      EXPECT_FALSE(case_opener.opened());
      EXPECT_TRUE(temp.entries().empty());
      EXPECT_TRUE(exits.empty());
    }
  }
}

TEST_F(UpdaterInstallTest, SodiumSignaturesOfBothKindsVerify) {
  const SodiumKey sodium;
  // Replaces the minisign key from the fixture. install() reads `public_key` on each call, so the
  // new key has to be set before.
  public_key = sodium.public_key();
  for (const bool prehashed : {true, false}) {
    const Bytes package = installer_database(5000);
    ASSERT_TRUE(install(package, sodium.sign(package, release_comment("0.3.0"), prehashed)));
    EXPECT_EQ(opener.opened_bytes(), package);
  }
}

TEST_F(UpdaterInstallTest, AKeyIdAloneProvesNothing) {
  // Signed by another key that claims the configured key's id.
  const SodiumKey configured, forger;
  public_key = configured.public_key();
  const Bytes package = executable();
  // The claimed id gets past the comparison of key ids, which would answer "signed with another
  // key". The refusal has to come from the signature itself, and the expected text shows that it
  // does.
  const std::string forged_id_signature =
      forger.sign(package, release_comment("0.3.0"), true, configured.key_id());
  const auto outcome = install(package, forged_id_signature);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "the package signature does not match the package");
  expect_nothing_installed();
}

TEST_F(UpdaterInstallTest, AnUnreadablePublicKeyInstallsNothing) {
  const Bytes package = executable();
  const std::string signature = signed_by_minisign(package);
  // Neither key stops build() or check(): the errors arrive without the "build: " prefix, so the
  // key is decoded only in download_and_install(). The first text fails as base64, the second
  // decodes but does not hold a key.
  for (const auto& [stored, error] : std::vector<std::pair<std::string, std::string>>{
           {"%%%", "the update public key is not valid base64"},
           {base64("untrusted comment: k\nRWQ=\n"), "the update public key is not a minisign public key"}}) {
    public_key = stored;
    const auto outcome = install(package, signature);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), error);
    expect_nothing_installed();
  }
}

TEST_F(UpdaterInstallTest, RecognisesThePackageByItsLeadingBytes) {
  const Bytes exe = executable(7000), msi = installer_database(7000);
  struct Case {
    const char* name;
    Bytes package;
    // The extension follows what the bytes are, since the package is served as package.bin in
    // every case.
    std::string extension;  // of the started installer
    Bytes started;          // its bytes; empty: refused with `error`
    std::string error;
  };
  // In a zip the names select the candidates, in folders too and in either case, as with
  // bin/Setup.EXE, and exactly one may be found. Its contents must then agree with the name:
  // setup.exe holding a database is refused. The empty package has to stay the last row, because
  // the check after the loop looks at its pieces.
  const std::vector<Case> cases = {
      {"installer executable", exe, ".exe", exe, ""},
      {"installer database", msi, ".msi", msi, ""},
      {"zip with an executable",
       zip_of(keys.path(), {{"README.txt", to_bytes("read me")}, {"bin/Setup.EXE", exe}}), ".exe", exe, ""},
      {"zip with a database", zip_of(keys.path(), {{"quorl.msi", msi}}), ".msi", msi, ""},
      {"zip without installer",
       zip_of(keys.path(), {{"README.txt", to_bytes("read me")}}),
       "",
       {},
       "the zip archive in the package holds no installer (.exe or .msi)"},
      {"empty zip",
       zip_of(keys.path(), {}),
       "",
       {},
       "the zip archive in the package holds no installer (.exe or .msi)"},
      {"zip with two installers",
       zip_of(keys.path(), {{"a.exe", exe}, {"b.msi", msi}}),
       "",
       {},
       "the zip archive in the package holds more than one installer"},
      {"zip whose .exe is no executable",
       zip_of(keys.path(), {{"setup.exe", msi}}),
       "",
       {},
       "the installer setup.exe in the zip archive is not a Windows executable"},
      {"truncated zip",
       [&] {
         // A zip archive keeps its directory of entries at the end, so cutting it in half removes
         // the directory while the leading bytes still say zip.
         Bytes zip = zip_of(keys.path(), {{"setup.exe", exe}});
         zip.resize(zip.size() / 2);
         return zip;
       }(),
       "",
       {},
       "the zip archive in the package cannot be read: "},
      {"text file",
       to_bytes("#!/bin/sh\necho hello\n"),
       "",
       {},
       "the package is not a Windows installer, a Windows Installer database or a zip archive holding one"},
      {"empty package", {}, "", {}, "the package is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOpener case_opener;
    pieces.clear(), finished = 0, exits.clear();
    // Refused packages are signed correctly too, so the error can come only from looking at the
    // contents.
    const auto outcome = install(c.package, signed_by_minisign(c.package));
    EXPECT_EQ(finished, 1) << "the download completed";
    if (c.started.empty()) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
      EXPECT_FALSE(case_opener.opened());
      EXPECT_TRUE(temp.entries().empty());
      EXPECT_TRUE(exits.empty());
    } else {
      ASSERT_TRUE(outcome.has_value()) << outcome.error();
      EXPECT_EQ(case_opener.opened_bytes(), c.started);
      // For a zip this also shows that the archive itself is not left beside the extracted
      // installer.
      ASSERT_EQ(temp.entries().size(), 1u);
      EXPECT_TRUE(temp.entries().front().ends_with(c.extension)) << temp.entries().front();
      std::filesystem::remove(temp / temp.entries().front());
    }
  }
  // `pieces` is cleared at the start of each case, so this sees only the last one, the empty
  // package.
  EXPECT_TRUE(pieces.empty()) << "an empty body has no piece";
}

TEST_F(UpdaterInstallTest, AFailedDownloadEndsBeforeTheCompletion) {
  const Bytes package = executable(600);
  const std::string signature = signed_by_minisign(package);
  struct Case {
    const char* name;
    Json route;
    std::uint64_t received;
    std::string error;
  };
  const std::string url = server.url("/package");
  // An error status reports no pieces, even if the answer has a body. When the connection ends
  // early, the pieces so far remain reported: 300 of 600 bytes, or all 600 when 1000 were
  // announced. `finished` stays 0 in each case, so the completion callback is not a sign that the
  // attempt is over.
  const std::vector<Case> cases = {
      {"not found", {{"status", 404}}, 0, "the update download answered HTTP status 404 for " + url},
      {"server error",
       {{"status", 502}, {"content_length", nullptr}},
       0,
       "the update download answered HTTP status 502 for " + url},
      {"connection closes early",
       {{"close_after", 300}},
       300,
       "could not download the update from " + url + ": the connection closed after 300 of 600 bytes"},
      {"announces more than it sends",
       {{"content_length", 1000}},
       600,
       "could not download the update from " + url + ": the connection closed after 600 of 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pieces.clear(), finished = 0;
    const auto outcome = install(package, signature, c.route);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_EQ(received(), c.received);
    EXPECT_EQ(finished, 0);
    expect_nothing_installed();
  }
}

TEST_F(UpdaterInstallTest, AShorterAnnouncedLengthCutsThePackage) {
  const Bytes package = executable(600);
  // HTTP ends the body at the announced length, so 300 of the 600 bytes look like a complete
  // download and `finished` becomes 1. Only the signature, made over all 600, shows that the
  // package was cut.
  const auto outcome = install(package, signed_by_minisign(package), {{"content_length", 300}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "the package signature does not match the package");
  EXPECT_EQ(received(), 300u);
  EXPECT_EQ(finished, 1);
  expect_nothing_installed();
}

TEST_F(UpdaterInstallTest, ADownloadEndsAtItsTimeOut) {
  settings.timeout_second = std::chrono::milliseconds(20);  // 30 s become 600 ms
  const Bytes package = executable(600);
  // The first 100 bytes arrive at once and the rest after 3 s, well past the limit of 600 ms. The
  // limit therefore covers the whole transfer and not just the wait for the first byte.
  const auto outcome = install(package, signed_by_minisign(package), {{"pieces", {100}}, {"piece_delay", 3}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(),
            "could not download the update from " + server.url("/package") + ": timed out after 30 s");
  EXPECT_EQ(pieces, (std::vector<Piece>{{100, 600}}));
  EXPECT_EQ(finished, 0);
  expect_nothing_installed();
}

TEST_F(UpdaterInstallTest, RefusesAPackageAboveTheSizeLimit) {
  settings.max_package_size = 1000;
  const Bytes package = executable(4000);
  const std::string signature = signed_by_minisign(package);
  // The first route announces 4000 bytes, more than the limit of 1000. The second announces
  // nothing and starts with 600 bytes, which are still allowed, so the limit has to be applied
  // again as more data arrives.
  for (const Json& route :
       {Json::object(), Json{{"content_length", nullptr}, {"pieces", {600}}, {"piece_delay", 0.2}}}) {
    SCOPED_TRACE(route.dump());
    pieces.clear();
    const auto outcome = install(package, signature, route);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().ends_with("the package is larger than the limit of 1000 bytes"))
        << outcome.error();
    // A piece that would pass the limit must not be reported, so the sum stays at or below 1000 in
    // both cases.
    EXPECT_LE(received(), 1000u);
    EXPECT_EQ(finished, 0);
    expect_nothing_installed();
  }
}

TEST_F(UpdaterInstallTest, AnInstallerThatCannotStartIsRemoved) {
  const Bytes package = executable();
  const std::string signature = signed_by_minisign(package);
  {
    // This opener notes the call and then fails, so the file was written and the start attempted.
    // The updater has to remove the file again and must not ask the application to end, as no
    // installer is running.
    RecordingOpener refusing(4);
    const auto outcome = install(package, signature);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().starts_with("the installer could not be started: ")) << outcome.error();
    EXPECT_TRUE(refusing.opened()) << "the start was attempted";
    EXPECT_TRUE(temp.entries().empty());
    EXPECT_TRUE(exits.empty());
  }
  // The folder does not exist and the updater does not create it. This failure comes before any
  // start, so the fixture's own `opener`, in use again after the block above, must have no record.
  settings.temp_dir = temp / "missing";
  const auto outcome = install(package, signature);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "the installer could not be written to " + (temp / "missing").string() +
                                 ": No such file or directory (os error 2)");
  expect_nothing_installed();
}

}  // namespace
