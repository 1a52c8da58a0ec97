/*
 * Finds, fetches, verifies and starts an update. check() asks the endpoints in turn and yields a
 * Release; download() collects its package in memory and returns it as a VerifiedPackage once the
 * signature check has succeeded; install() takes that, writes the installer to a temporary file,
 * opens it with the system's handler and ends the application. All three read the state that
 * UpdaterBuilder::build() has filled, and hand failures back as texts.
 */
#include "framework/updater.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "framework/error.h"
#include "framework/file_descriptor.h"
#include "framework/log.h"
#include "framework/opener.h"
#include "plugins/updater_https.h"
#include "plugins/updater_package.h"
#include "plugins/updater_package_buffer.h"
#include "plugins/updater_release.h"
#include "plugins/updater_signature.h"
#include "plugins/updater_state.h"

namespace framework {
namespace {

// A release description is small; anything larger is not one.
constexpr std::uint64_t kMaxDescriptionSize = 1 << 20;

void log(logging::Level level, std::string_view text) { logging::write(kUpdaterLogTarget, level, text); }

detail::EndpointVariables variables_of(const Updater::State& state) {
  return {
      .current_version = state.current_version.to_string(),
      .target = state.settings.target,
      .arch = state.settings.arch,
      .bundle_type = state.settings.bundle_type,
  };
}

// The time-out counts for each request on its own: with 30 s and two endpoints that both hang,
// check() takes about 60 s.
detail::HttpsGet request_of(const Updater::State& state, std::string url, std::string accept) {
  return {
      .url = std::move(url),
      .accept = std::move(accept),
      .ca_file = state.settings.ca_file,
      .timeout = state.timeout,
      .timeout_second = state.settings.timeout_second,
  };
}

bool is_success(long status) { return status >= 200 && status < 300; }

// Asks one endpoint.
std::expected<std::optional<Release>, std::string> check_endpoint(const Updater::State& state,
                                                                  const std::string& url) {
  std::string body;
  // The announced size is ignored; the limit is held against what has really arrived, before it is
  // copied. With 1048000 bytes collected, a piece of 1000 makes 1049000, more than 1048576, and
  // the transfer stops.
  const auto collect = [&body](std::span<const std::uint8_t> piece,
                               std::optional<std::uint64_t>) -> std::expected<void, std::string> {
    if (body.size() + piece.size() > kMaxDescriptionSize) {
      return std::unexpected(
          fmt::format("the release description is larger than {} bytes", kMaxDescriptionSize));
    }
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  };
  const auto answer = detail::https_get(request_of(state, url, "application/json"), collect);
  if (!answer)
    return std::unexpected(fmt::format("could not check for updates at {}: {}", url, answer.error()));
  // 204 means that there is no update. It has to be tested before is_success(), which accepts it
  // too and would let the empty body go on to read_release().
  if (answer->status == 204) return std::nullopt;
  if (!is_success(answer->status)) {
    return std::unexpected(
        fmt::format("the update server answered HTTP status {} for {}", answer->status, url));
  }
  auto release = detail::read_release(body, state.current_version, variables_of(state));
  if (!release) return std::unexpected(fmt::format("{} (from {})", release.error(), url));
  return release;
}

// Removes the file on destruction unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  // A copy would remove the same file, even after the other one was kept. Without a copy there is
  // no move either, which is why write_installer() returns a unique_ptr.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!kept_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// Writes `bytes` to a new file "<stem>-<version>-XXXXXX<extension>" in `folder`.
std::expected<std::unique_ptr<TemporaryFile>, std::string> write_installer(
    const std::filesystem::path& folder, const std::string& stem, std::string_view version,
    std::string_view extension, std::span<const std::uint8_t> bytes) {
  std::string name = (folder / fmt::format("{}-{}-XXXXXX{}", stem, version, extension)).string();
  const auto failure = [&folder](int error) {
    return std::unexpected(
        fmt::format("the installer could not be written to {}: {}", folder.string(), os_error_text(error)));
  };
  // mkstemps() overwrites the six X in place, so `name` holds the real path afterwards. The length
  // tells it how much text follows them: 4 for "app-1.2.0-XXXXXX.exe".
  FileDescriptor descriptor(mkstemps(name.data(), static_cast<int>(extension.size())));
  if (descriptor.fd() < 0) return failure(errno);
  // Made only once the file exists, and before `stream`: when a step below fails, the stream is
  // closed first and the file removed after it.
  auto file = std::make_unique<TemporaryFile>(name);
  File stream(fdopen(descriptor.fd(), "wb"), &std::fclose);
  if (!stream) return failure(errno);
  const int written_to = descriptor.release();  // the stream closes it from now on
  // fsync() sees only what fflush() has pushed out of the stream's buffer, so this order matters.
  // A short write, as on a full disk, also ends here.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size() ||
      std::fflush(stream.get()) != 0 || fsync(written_to) != 0) {
    return failure(errno);
  }
  // release() keeps the deleter from closing the stream a second time; fclose() ends it even when
  // it reports an error.
  if (std::fclose(stream.release()) != 0) return failure(errno);
  return file;
}

}  // namespace

// An Nsis file is itself the program to run, whereas an Msi file is an argument of msiexec.exe:
// Quiet gives "/i", the file and "/quiet". install() uses the result for its log line only.
InstallerCommand installer_command(InstallerKind kind, InstallMode mode, const std::filesystem::path& file) {
  if (kind == InstallerKind::Nsis) {
    switch (mode) {
      case InstallMode::Passive:
        return {file.string(), {"/P", "/R"}};
      case InstallMode::BasicUi:
        return {file.string(), {}};
      case InstallMode::Quiet:
        return {file.string(), {"/S", "/R"}};
    }
  }
  const char* level = mode == InstallMode::Passive   ? "/passive"
                      : mode == InstallMode::BasicUi ? "/qb"
                                                     : "/quiet";
  return {"msiexec.exe", {"/i", file.string(), level}};
}

std::expected<std::optional<Release>, std::string> Updater::check() const {
  std::string last_error;
  // The first endpoint that answers decides; a failing one hands over to the next.
  for (const std::string& endpoint : state_->endpoints) {
    const std::string url = detail::expand_endpoint(endpoint, variables_of(*state_));
    log(logging::Level::Debug, fmt::format("checking for updates at {}", url));
    auto release = check_endpoint(*state_, url);
    // An answer without an update ends the search as well: `release` then holds a value whose
    // optional is empty. Only an error leads on to the next endpoint.
    if (release) {
      if (*release) log(logging::Level::Info, fmt::format("update {} is available", (*release)->version));
      return release;
    }
    last_error = std::move(release.error());
  }
  // Only the last endpoint's error is reported. read_endpoints() refuses an empty list, so there
  // is one.
  return std::unexpected(std::move(last_error));
}

std::span<const std::uint8_t> VerifiedPackage::bytes() const { return bytes_->bytes(); }

std::expected<VerifiedPackage, std::string> Updater::download(const Release& release, const OnChunk& on_chunk,
                                                              const OnDownloadFinished& on_finished) const {
  const std::uint64_t max_size = state_->settings.max_package_size;
  // A key or signature that cannot be read is reported once the download is
  // complete, as a signature that does not hold is.
  auto signature =
      detail::PackageSignatureCheck::read(state_->public_key, release.signature, release.version);
  // Declared after `signature`, so that its reader, which uses it, ends first.
  auto package = std::make_shared<detail::PackageBuffer>();
  // If the check can work piece by piece, the buffer feeds it while the download runs; otherwise
  // only finish() gets the bytes. The reader refers into `signature`, which must stay in place
  // until end_reading().
  if (signature && signature->digests_pieces()) {
    auto reading =
        package->read_along([&check = *signature](std::span<const std::uint8_t> bytes) { check.add(bytes); });
    if (!reading) return std::unexpected(reading.error());
  }
  const auto collect = [&](std::span<const std::uint8_t> piece,
                           std::optional<std::uint64_t> total) -> std::expected<void, std::string> {
    // A total over the limit stops the transfer at the first piece, before room is made for it.
    // The second test covers answers that announce no size or too small a one: with a limit of 100
    // and 90 bytes stored, a piece of 20 is refused.
    if ((total && *total > max_size) || package->bytes().size() + piece.size() > max_size) {
      return std::unexpected(fmt::format("the package is larger than the limit of {} bytes", max_size));
    }
    // Room comes first, so that on_chunk does not hear of a piece that could not be stored.
    if (auto room = package->make_room(piece.size(), total, max_size); !room) return room;
    on_chunk(piece.size(), total);
    package->append(piece);
    return {};
  };
  log(logging::Level::Info, fmt::format("downloading update {} from {}", release.version, release.url));
  const auto answer =
      detail::https_get(request_of(*state_, release.url, "application/octet-stream"), collect);
  if (!answer) {
    return std::unexpected(
        fmt::format("could not download the update from {}: {}", release.url, answer.error()));
  }
  if (!is_success(answer->status)) {
    return std::unexpected(
        fmt::format("the update download answered HTTP status {} for {}", answer->status, release.url));
  }
  // Reached only after a complete 2xx answer, but before the signature is judged: a caller can get
  // this call and then an error.
  on_finished();
  package->end_reading();
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = signature->finish(package->bytes()); !verified)
    return std::unexpected(verified.error());
  return VerifiedPackage(release.version, std::move(package));
}

std::expected<void, std::string> Updater::install(const VerifiedPackage& package) const {
  const auto installer = detail::recognise_package(package.bytes(), state_->settings.max_package_size);
  if (!installer) return std::unexpected(installer.error());
  std::error_code no_folder;
  const std::filesystem::path folder = state_->settings.temp_dir.empty()
                                           ? std::filesystem::temp_directory_path(no_folder)
                                           : state_->settings.temp_dir;
  if (no_folder) {
    return std::unexpected(fmt::format("no temporary folder for the installer: {}", no_folder.message()));
  }
  // `unpacked` is set when the installer came out of an archive; otherwise the package itself is
  // the installer. The returns up to keep() drop `file` and so remove it from the disk.
  auto file = write_installer(
      folder, state_->file_stem, package.version_, detail::file_extension(installer->kind),
      installer->unpacked ? std::span<const std::uint8_t>(*installer->unpacked) : package.bytes());
  if (!file) return std::unexpected(file.error());

  // Windows starts `command` with the shell's "open" action; here the
  // desktop's handler for the file (xdg-open) stands in for it.
  const InstallerCommand command = installer_command(installer->kind, state_->install_mode, (*file)->path());
  log(logging::Level::Info,
      fmt::format("starting the installer {} (Windows: {} {})", (*file)->path().string(), command.program,
                  fmt::join(command.arguments, " ")));
  if (auto started = open_with_system((*file)->path().string()); !started) {
    return std::unexpected(fmt::format("the installer could not be started: {}", started.error()));
  }
  (*file)->keep();
  // keep() has to come before this function ends, since the handler may still need the file after
  // `file` is gone.
  state_->exit(0);
  return {};
}

std::expected<void, std::string> Updater::download_and_install(const Release& release,
                                                               const OnChunk& on_chunk,
                                                               const OnDownloadFinished& on_finished) const {
  auto package = download(release, on_chunk, on_finished);
  if (!package) return std::unexpected(package.error());
  return install(*package);
}

}  // namespace framework
