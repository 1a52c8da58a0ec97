// JSON types shared by the framework and its users.
#pragma once

#include <nlohmann/json.hpp>

namespace framework {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace framework
