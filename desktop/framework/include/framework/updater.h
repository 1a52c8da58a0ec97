// Self-update: asking a release endpoint for the newest build, downloading its
// package, verifying the package's minisign signature and starting its
// installer.
//
// An Updater is built per use by an UpdaterBuilder from the configuration's
// plugins entry "updater":
//   {"endpoints": ["https://host/latest.json", ...],  // tried in order
//    "pubkey": "<base64 of a minisign public-key file>",
//    "windows": {"installMode": "passive" | "basicUi" | "quiet"}}  // default passive
// An endpoint may hold the variables {{current_version}}, {{target}}, {{arch}}
// and {{bundle_type}}, with plain or percent-encoded braces (%7B%7B…%7D%7D).
// Only https is spoken (redirects included) and certificates are always
// verified.
//
// check(): GET with Accept "application/json". 204 No Content: no update. A 2xx
// answer is a release description:
//   {"version": "<semver>", "notes": "<text>", "pub_date": "<text>",
//    "platforms": {"<target>-<arch>-<bundle_type>": {"url", "signature"},
//                  "<target>-<arch>": {"url", "signature"}}}
// or "url" and "signature" at the top instead of "platforms" ("notes" and
// "pub_date" may be absent or null). The platform entry is looked up with the
// installer kind first, then without. Only a version greater than the running
// one (SemVer order) is an update; the platform entry is needed only then.
//
// download(): GET with Accept "application/octet-stream"; a status other than
// 2xx fails naming it. Every received piece is reported (its length and the
// announced Content-Length when that is an unsigned decimal number, else
// none) before it is appended to the package in memory; memory that cannot be
// had for it fails the download with a text. After the last piece the
// completion callback runs once. Then the package is verified: the signature
// ("Ed", over the package, or "ED", over its BLAKE2b-512, which is computed
// while the pieces arrive) and the global signature over signature ‖ trusted
// comment must hold for the configured key, the key ids must match, and a
// tab-separated "version:" field of the trusted comment, when present, must
// equal the release's version text.
//
// install(): recognises the package by its leading bytes — "MZ" (an NSIS
// installer executable), D0 CF 11 E0 A1 B1 1A E1 (a Windows Installer
// database) or a zip archive holding exactly one .exe or .msi that is itself
// one of those — writes the installer to a new file in the temporary folder and
// starts it with the platform in the configured install mode (on Windows the
// shell's "open" action with installer_command()'s arguments — not part of
// this tree yet; here `xdg-open <file>`, found on PATH, which takes no
// arguments, so they are only logged). Once it has started, the application's
// exit with code 0 is requested. Nothing unverified is ever written or started,
// and a failure leaves nothing in the temporary folder.
//
// Errors: texts in the updater's own words that name what failed, e.g.
// "the update server answered HTTP status 404 for https://…".
// Threads: check(), download() and install() block the calling thread while
// they talk to the network or start the installer: call them from a pool task,
// never the main thread. One Updater is used by one thread at a time; distinct
// Updaters share nothing. Log lines go to the target kUpdaterLogTarget.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/json.h"
#include "framework/plugin.h"
#include "framework/semver.h"

namespace framework {

inline constexpr const char* kUpdaterLogTarget = "framework::updater";

enum class InstallMode { Passive, BasicUi, Quiet };
enum class InstallerKind { Nsis, Msi };

// How an updater reaches the network and the disk. The defaults are the
// product's; tests point them at a local server and folder.
struct UpdaterSettings {
  // The only certificate authorities trusted (a PEM file); empty: the system's.
  std::filesystem::path ca_file;
  // The running version; nullopt: the application's package version.
  std::optional<SemVer> current_version;
  std::string target = "windows";
  std::string arch = "x86_64";
  std::string bundle_type = "nsis";  // the installer kind this build came from
  // Where the installer is written; empty: the system's temporary folder.
  std::filesystem::path temp_dir;
  // How long one second of a request time-out lasts (tests shorten it).
  std::chrono::milliseconds timeout_second = std::chrono::seconds(1);
  // Larger packages are refused before they exhaust memory.
  std::uint64_t max_package_size = std::uint64_t{1} << 30;
};

// A release newer than the running build, as its description offers it for
// this platform.
struct Release {
  std::string version;  // as the description writes it
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the package
  std::string signature;  // base64 of a minisign signature file
};

namespace detail {
class PackageBuffer;
}

// A downloaded package whose signature has been verified; only download()
// makes one.
class VerifiedPackage {
 public:
  std::span<const std::uint8_t> bytes() const;

 private:
  friend class Updater;
  VerifiedPackage(std::string version, std::shared_ptr<const detail::PackageBuffer> bytes)
      : version_(std::move(version)), bytes_(std::move(bytes)) {}
  std::string version_;
  std::shared_ptr<const detail::PackageBuffer> bytes_;
};

// What starts an installer of `kind` in `mode` from `file` on Windows: NSIS
// runs itself (passive "/P /R", basicUi nothing, quiet "/S /R"); a Windows
// Installer database runs through "msiexec.exe" ("/i <file>" then passive
// "/passive", basicUi "/qb", quiet "/quiet").
struct InstallerCommand {
  std::string program;
  std::vector<std::string> arguments;
};
InstallerCommand installer_command(InstallerKind kind, InstallMode mode, const std::filesystem::path& file);

class Updater {
 public:
  // Called once per received piece: its length and the announced size.
  using OnChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
  // Called once after the last piece, before verification.
  using OnDownloadFinished = std::function<void()>;

  // The newest release when it is newer than the running build, nullopt when
  // there is no update, or an error text.
  std::expected<std::optional<Release>, std::string> check() const;
  std::expected<VerifiedPackage, std::string> download(const Release& release, const OnChunk& on_chunk,
                                                       const OnDownloadFinished& on_finished) const;
  // On success the installer runs and the application is ending.
  std::expected<void, std::string> install(const VerifiedPackage& package) const;
  std::expected<void, std::string> download_and_install(const Release& release, const OnChunk& on_chunk,
                                                        const OnDownloadFinished& on_finished) const;

  struct State;

 private:
  friend class UpdaterBuilder;
  explicit Updater(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// True when the configuration's plugins section has the key "updater"
// (exact and case-sensitive; its value is not looked at): the one test of
// whether this build updates itself.
inline bool has_updater_entry(const Config& config) {
  return config.plugins.is_object() && config.plugins.contains("updater");
}

class UpdaterBuilder {
 public:
  // Ends the application with a code once the installer has started.
  using ExitFunction = std::function<void(int code)>;

  // From the application: its configuration's "updater" entry, its package
  // version, the settings its updater plugin was registered with, and its
  // exit().
  explicit UpdaterBuilder(const AppHandle& app);
  // Without an application: `entry` as above; settings.current_version must
  // be set.
  UpdaterBuilder(Json entry, UpdaterSettings settings, ExitFunction exit);

  // Bounds each request from its start until its answer has been read in
  // full. Default 30 s.
  UpdaterBuilder& timeout(std::chrono::seconds timeout);
  UpdaterBuilder& settings(UpdaterSettings settings);

  // Fails with a text when the entry is missing or malformed: no endpoints, an
  // endpoint that is not https, a pubkey that is not text, an unknown install
  // mode, an unknown running version.
  std::expected<Updater, std::string> build() const;

 private:
  std::optional<Json> entry_;
  UpdaterSettings settings_;
  ExitFunction exit_;
  std::string product_name_;
  std::optional<SemVer> package_version_;  // the application's, when built from one
  std::chrono::seconds timeout_{30};
};

// The updater plugin: makes `settings` the settings of every UpdaterBuilder
// made from this application, and answers the page command
// "plugin:updater|check" (null, or {version, currentVersion, date, body}).
std::unique_ptr<Plugin> updater_plugin(UpdaterSettings settings);

}  // namespace framework
