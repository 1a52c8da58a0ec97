// Opening addresses with the system's handler for them (xdg-open on Linux,
// found on PATH). Thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace framework {

// Hands `url` to the system's handler; fails with a text when the handler
// cannot be started or reports failure.
std::expected<void, std::string> open_with_system(std::string_view url);

}  // namespace framework
