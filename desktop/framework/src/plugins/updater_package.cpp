/*
 * Finds out what kind of installer a package holds, judging by its first bytes, and unpacks it
 * when the package is a zip archive. recognise_package() answers at once for a bare installer; for
 * an archive unpack_installer() picks the one entry with an installer's name, reads it in full and
 * tests that its bytes agree with the name. libzip reads straight from the caller's bytes, so they
 * must stay in place during the call.
 */
#include "plugins/updater_package.h"

#include <fmt/format.h>
#include <glib.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace framework::detail {
namespace {

constexpr std::array<std::uint8_t, 2> kExecutableMagic{'M', 'Z'};
constexpr std::array<std::uint8_t, 8> kCompoundFileMagic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::uint8_t, 4> kZipEntryMagic{'P', 'K', 3, 4};
constexpr std::array<std::uint8_t, 4> kEmptyZipMagic{'P', 'K', 5, 6};

constexpr std::string_view kNotAnInstaller =
    "the package is not a Windows installer, a Windows Installer database or a zip archive holding "
    "one";

using ZipArchive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using ZipFile = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;
using ZipSource = std::unique_ptr<zip_source_t, decltype(&zip_source_free)>;

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& magic) {
  // The size is tested first, because equal() reads N bytes whatever the span holds.
  return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::optional<InstallerKind> kind_of_bytes(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, kExecutableMagic)) return InstallerKind::Nsis;
  if (starts_with(bytes, kCompoundFileMagic)) return InstallerKind::Msi;
  return std::nullopt;
}

std::optional<InstallerKind> kind_of_name(std::string_view name) {
  const auto slash = name.find_last_of('/');
  // Only the last part of the path counts: "bin/Setup.EXE" is an Nsis installer, while
  // "setup.exe/" has an empty last part and is none.
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto has_extension = [base](InstallerKind kind) {
    const std::string_view extension = file_extension(kind);
    // The strict comparison rules out an entry named just ".exe". extension.data() is read up to
    // its null, so file_extension() has to go on returning whole string literals.
    return base.size() > extension.size() &&
           g_ascii_strcasecmp(std::string(base.substr(base.size() - extension.size())).c_str(),
                              extension.data()) == 0;
  };
  if (has_extension(InstallerKind::Nsis)) return InstallerKind::Nsis;
  if (has_extension(InstallerKind::Msi)) return InstallerKind::Msi;
  return std::nullopt;
}

// Copies the text, since libzip's own string belongs to the error and goes with zip_error_fini().
std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

std::expected<ZipArchive, std::string> open_archive(std::span<const std::uint8_t> package) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0 libzip neither copies nor frees the bytes: the package has to outlive the
  // archive.
  ZipSource source(zip_source_buffer_create(package.data(), package.size(), /*freep=*/0, &error),
                   &zip_source_free);
  if (!source) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(fmt::format("the zip archive in the package cannot be read: {}", text));
  }
  // Takes over the source only when it succeeds; after a failure `source` still frees it.
  // ZIP_CHECKCONS makes libzip refuse an archive whose records contradict each other.
  ZipArchive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error), &zip_discard);
  if (!archive) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(fmt::format("the zip archive in the package cannot be read: {}", text));
  }
  zip_error_fini(&error);
  source.release();  // the archive owns it now
  return archive;
}

// Reads the whole entry, so that libzip checks its CRC at the end.
std::expected<std::vector<std::uint8_t>, std::string> read_entry(zip_t* archive, zip_uint64_t index,
                                                                 const zip_stat_t& stat,
                                                                 std::uint64_t max_size) {
  // Tested before the buffer is allocated, so that the size an entry states cannot ask for more
  // memory than the limit allows.
  if (stat.size > max_size) {
    return std::unexpected(fmt::format("the installer in the zip archive is larger than {} bytes", max_size));
  }
  ZipFile file(zip_fopen_index(archive, index, 0), &zip_fclose);
  if (!file) {
    return std::unexpected(
        fmt::format("the installer in the zip archive cannot be read: {}", zip_strerror(archive)));
  }
  std::vector<std::uint8_t> bytes(stat.size + 1);  // one more to see a longer entry
  std::uint64_t length = 0;
  // zip_fread() may return less than asked for. If an entry states 100 bytes, the buffer has 101:
  // a true one stops at 100 when 0 is read, a longer one fills all 101 and a shorter one ends
  // early, and both fail the test below.
  while (length < bytes.size()) {
    const zip_int64_t read = zip_fread(file.get(), bytes.data() + length, bytes.size() - length);
    if (read < 0) {
      return std::unexpected(
          fmt::format("the installer in the zip archive cannot be read: {}", zip_file_strerror(file.get())));
    }
    if (read == 0) break;
    length += static_cast<std::uint64_t>(read);
  }
  if (length != stat.size) {
    return std::unexpected("the installer in the zip archive is not the size its entry states");
  }
  bytes.resize(length);
  return bytes;
}

std::expected<Installer, std::string> unpack_installer(std::span<const std::uint8_t> package,
                                                       std::uint64_t max_size) {
  auto archive = open_archive(package);
  if (!archive) return std::unexpected(archive.error());
  zip_t* zip = archive->get();

  std::optional<std::pair<zip_uint64_t, InstallerKind>> found;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(index), 0);
    const auto kind = name ? kind_of_name(name) : std::nullopt;
    if (!kind) continue;
    // Two candidates are an error rather than a choice, so the order of the entries does not
    // decide what gets installed.
    if (found) return std::unexpected("the zip archive in the package holds more than one installer");
    found = std::pair{static_cast<zip_uint64_t>(index), *kind};
  }
  if (!found) return std::unexpected("the zip archive in the package holds no installer (.exe or .msi)");

  zip_stat_t stat;
  zip_stat_init(&stat);
  // libzip fills in only the fields it knows and marks them in `valid`; read_entry() relies on the
  // size.
  if (zip_stat_index(zip, found->first, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return std::unexpected(
        fmt::format("the installer in the zip archive cannot be read: {}", zip_strerror(zip)));
  }
  auto bytes = read_entry(zip, found->first, stat, max_size);
  if (!bytes) return std::unexpected(bytes.error());
  // Bytes of no known kind give nullopt, which differs from either kind. A "setup.exe" that holds
  // an Msi database is refused as well, as its file would get the wrong extension.
  if (kind_of_bytes(*bytes) != found->second) {
    return std::unexpected(fmt::format(
        "the installer {} in the zip archive is not a {}", stat.name,
        found->second == InstallerKind::Nsis ? "Windows executable" : "Windows Installer database"));
  }
  return Installer{found->second, std::move(*bytes)};
}

}  // namespace

std::string_view file_extension(InstallerKind kind) { return kind == InstallerKind::Nsis ? ".exe" : ".msi"; }

std::expected<Installer, std::string> recognise_package(std::span<const std::uint8_t> package,
                                                        std::uint64_t max_size) {
  if (package.empty()) return std::unexpected("the package is empty");
  if (const auto kind = kind_of_bytes(package)) {
    // No `unpacked` bytes: the caller uses the package itself. max_size is not applied here, only
    // to an entry of an archive.
    return Installer{*kind, std::nullopt};
  }
  // An archive without entries begins with the second mark. Taking it as an archive too gives an
  // error that speaks of the archive.
  if (starts_with(package, kZipEntryMagic) || starts_with(package, kEmptyZipMagic)) {
    return unpack_installer(package, max_size);
  }
  return std::unexpected(std::string(kNotAnInstaller));
}

}  // namespace framework::detail
