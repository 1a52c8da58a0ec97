/*
 * Computes an application's data and configuration paths from the environment. Both entry points
 * hand app_dir their variable and home-relative fallback; it checks the identifier, then joins it
 * to the folder base_dir picks. No folder is created here, and failures come back as text.
 */
#include "app_directories.h"

#include <cstdlib>

#include <fmt/format.h>

namespace framework::detail {
namespace {

// $variable when it holds an absolute path (the XDG rule), else ~/fallback.
std::expected<std::filesystem::path, std::string> base_dir(const char* variable, std::string_view fallback) {
  // An unset, empty or relative value falls through to HOME: XDG_DATA_HOME=data gives
  // ~/.local/share.
  if (const char* value = std::getenv(variable); value && value[0] == '/')
    return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/')
    return std::unexpected(fmt::format("neither {} nor HOME names a folder", variable));
  return std::filesystem::path(home) / fallback;
}

std::expected<std::filesystem::path, std::string> app_dir(const char* variable, std::string_view fallback,
                                                          std::string_view identifier) {
  // The identifier must stay one path component: joined with operator/, "/etc" would replace the
  // base and ".." would leave it.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..")
    return std::unexpected(fmt::format("the identifier \"{}\" cannot name a folder", identifier));
  auto base = base_dir(variable, fallback);
  if (!base) return base;
  return *base / identifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
  return app_dir("XDG_DATA_HOME", ".local/share", identifier);
}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier) {
  return app_dir("XDG_CONFIG_HOME", ".config", identifier);
}

}  // namespace framework::detail
