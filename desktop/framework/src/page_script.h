// The framework's page scripts are real .js files with placeholders for what
// only the running application knows. A placeholder is the string literal
// '@NAME@' (single quotes, as the scripts write strings); the native side
// puts a JSON value (a string, an object) in its place before the script
// reaches a page, so no value is ever spliced into script text unquoted.
//
// fill_placeholder replaces every '@<name>@' in `script` with `value` as JSON.
// with_page_names fills '@IPC_OBJECT@' with the application's name of the IPC
// object (framework/context.h). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "framework/context.h"
#include "framework/json.h"

namespace framework::detail {

std::string fill_placeholder(std::string script, std::string_view name, const Json& value);
std::string with_page_names(std::string script, const PageNames& names);

}  // namespace framework::detail
