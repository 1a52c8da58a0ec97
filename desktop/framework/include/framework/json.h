// JSON types shared by the framework and its users.
//
// Json keeps object members in insertion order, so records written by the
// application reach the pages with their members in declared order.
// SortedJson orders members by name (byte order) where a value is only carried.
#pragma once

#include <nlohmann/json.hpp>

namespace framework {
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;
}  // namespace framework
