// Reading what an update endpoint offers: the endpoint's template variables
// and the release description.
//
// Pure functions; thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/semver.h"
#include "framework/updater.h"

namespace framework::detail {

struct EndpointVariables {
  std::string current_version;
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}},
// written with plain braces or percent-encoded ones (%7B%7B…%7D%7D, either
// letter case); anything else is left as it is.
std::string expand_endpoint(std::string_view endpoint, const EndpointVariables& variables);

// Reads a release description. A release whose version is not greater than
// `current` is nullopt (its platform entry is not looked for); a newer one
// carries the package address and signature of "<target>-<arch>-<bundle_type>"
// or else "<target>-<arch>" in "platforms", or the top-level "url" and
// "signature". Errors name the field that is missing or of the wrong kind.
std::expected<std::optional<Release>, std::string> read_release(std::string_view description,
                                                                const SemVer& current,
                                                                const EndpointVariables& platform);

}  // namespace framework::detail
