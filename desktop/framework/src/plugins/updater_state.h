// What one built Updater holds: the checked configuration entry, the running
// version, the settings and the request time-out. Immutable once built, so an
// Updater may be copied and read from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "framework/semver.h"
#include "framework/updater.h"

namespace framework {

struct Updater::State {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of a minisign public-key file
  InstallMode install_mode = InstallMode::Passive;
  SemVer current_version;
  UpdaterSettings settings;
  std::chrono::seconds timeout{30};
  std::string file_stem;  // start of the installer's temporary file name
  UpdaterBuilder::ExitFunction exit;
};

namespace detail {

// The settings that the updater plugin of the application with `context` was
// registered with, if it was.
std::optional<UpdaterSettings> registered_updater_settings(const Context& context);

}  // namespace detail
}  // namespace framework
