// Recognising a verified update package by its leading bytes.
//
// A package is a Windows installer executable ("MZ", taken as an NSIS
// installer), a Windows Installer database (the compound-file signature
// D0 CF 11 E0 A1 B1 1A E1), or a zip archive ("PK\3\4", or the end record of
// an empty one) holding exactly one entry named *.exe or *.msi (any letter
// case) whose own bytes are of that kind. Other entries of the archive are
// ignored.
//
// Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/updater.h"

namespace framework::detail {

struct Installer {
  InstallerKind kind;
  // The installer taken out of an archive; nullopt: the package itself.
  std::optional<std::vector<std::uint8_t>> unpacked;
};

// `max_size` bounds an installer unpacked from an archive.
std::expected<Installer, std::string> recognise_package(std::span<const std::uint8_t> package,
                                                        std::uint64_t max_size);

// ".exe" or ".msi".
std::string_view file_extension(InstallerKind kind);

}  // namespace framework::detail
