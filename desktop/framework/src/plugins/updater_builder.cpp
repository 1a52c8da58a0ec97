/*
 * Turns the "updater" entry of the configuration into an Updater. The constructors gather the
 * entry, the settings and the way to exit, timeout() and settings() change them, and nothing is
 * checked until build(), which returns the first problem as a text. build() leaves the builder as
 * it was and copies its values into a new state.
 */
#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cctype>

#include "framework/updater.h"
#include "plugins/updater_state.h"

namespace framework {
namespace {

// Keeps the order of the configuration, in which check() later asks the endpoints. One bad entry
// fails the whole list instead of being skipped.
std::expected<std::vector<std::string>, std::string> read_endpoints(const Json& entry) {
  const auto found = entry.find("endpoints");
  if (found == entry.end() || !found->is_array() || found->empty()) {
    return std::unexpected("the updater configuration has no `endpoints`");
  }
  std::vector<std::string> endpoints;
  for (const Json& endpoint : *found) {
    if (!endpoint.is_string()) return std::unexpected("an update endpoint is not a text");
    const std::string text = endpoint.get<std::string>();
    // GLib answers the scheme interned and in lower case, or null for text
    // that has none.
    const char* scheme = g_uri_peek_scheme(text.c_str());
    if (scheme == nullptr || std::string_view(scheme) != "https") {
      return std::unexpected(fmt::format("the update endpoint {} is not an https address", text));
    }
    endpoints.push_back(text);
  }
  return endpoints;
}

std::expected<InstallMode, std::string> read_install_mode(const Json& entry) {
  const auto windows = entry.find("windows");
  if (windows == entry.end()) return InstallMode::Passive;
  if (!windows->is_object())
    return std::unexpected("`windows` of the updater configuration is not an object");
  const auto mode = windows->find("installMode");
  if (mode == windows->end()) return InstallMode::Passive;
  // These compare JSON values and heed case, so "Quiet" or the number 3 falls through to the
  // error, which quotes it as JSON. Only a missing key means Passive.
  if (*mode == "passive") return InstallMode::Passive;
  if (*mode == "basicUi") return InstallMode::BasicUi;
  if (*mode == "quiet") return InstallMode::Quiet;
  return std::unexpected(fmt::format("unknown install mode {} in the updater configuration", mode->dump()));
}

// A product name as a file name part: letters, digits, '.', '_' and '-'.
std::string file_name_part(std::string_view name) {
  std::string part;
  // "My App 2" becomes "MyApp2". Dropping '/' keeps the name from pointing into another folder,
  // and the unsigned char is needed because isalnum() is undefined for negative values.
  std::ranges::copy_if(name, std::back_inserter(part),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
  // A name such as "!!" leaves nothing over.
  return part.empty() ? "update" : part;
}

}  // namespace

UpdaterBuilder::UpdaterBuilder(const AppHandle& app)
    : settings_(detail::registered_updater_settings(app.context()).value_or(UpdaterSettings{})),
      exit_([app](int code) { app.exit(code); }),
      product_name_(app.config().product_name),
      package_version_(app.context().package.version) {
  // Without an entry `entry_` stays empty, and build() reports that.
  if (has_updater_entry(app.config())) entry_ = app.config().plugins["updater"];
}

// Sets no package version to fall back on, so the settings have to carry current_version for
// build() to succeed.
UpdaterBuilder::UpdaterBuilder(Json entry, UpdaterSettings settings, ExitFunction exit)
    : entry_(std::move(entry)), settings_(std::move(settings)), exit_(std::move(exit)) {}

UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::seconds timeout) {
  timeout_ = timeout;
  return *this;
}

// Replaces the settings as a whole, including registered ones that the constructor took over;
// nothing is merged.
UpdaterBuilder& UpdaterBuilder::settings(UpdaterSettings settings) {
  settings_ = std::move(settings);
  return *this;
}

std::expected<Updater, std::string> UpdaterBuilder::build() const {
  if (!entry_) return std::unexpected("the configuration has no updater entry");
  if (!entry_->is_object()) return std::unexpected("the updater configuration is not an object");
  auto endpoints = read_endpoints(*entry_);
  if (!endpoints) return std::unexpected(endpoints.error());
  const auto pubkey = entry_->find("pubkey");
  if (pubkey == entry_->end() || !pubkey->is_string()) {
    return std::unexpected("the updater configuration has no `pubkey` text");
  }
  const auto install_mode = read_install_mode(*entry_);
  if (!install_mode) return std::unexpected(install_mode.error());
  // A version in the settings wins over that of the package. The result goes to
  // state->current_version, as the one inside state->settings may be empty.
  const std::optional<SemVer> current =
      settings_.current_version ? settings_.current_version : package_version_;
  if (!current) return std::unexpected("the running version is not known to the updater");

  auto state = std::make_shared<Updater::State>();
  state->endpoints = std::move(*endpoints);
  state->public_key = pubkey->get<std::string>();
  state->install_mode = *install_mode;
  state->current_version = *current;
  state->settings = settings_;
  state->timeout = timeout_;
  state->file_stem = file_name_part(product_name_);
  state->exit = exit_;
  return Updater(std::move(state));
}

}  // namespace framework
