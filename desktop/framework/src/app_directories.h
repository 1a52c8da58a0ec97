// Where an application keeps its files on this platform (XDG base
// directories): data in $XDG_DATA_HOME or ~/.local/share, configuration in
// $XDG_CONFIG_HOME or ~/.config, each in a folder named after the
// application's identifier. Thread-safe (reads the environment only).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace framework::detail {

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);
std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier);

}  // namespace framework::detail
