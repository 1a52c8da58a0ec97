/*
 * Substitutes JSON text for quoted placeholders in a script, at each place they occur.
 */
#include "page_script.h"

#include <fmt/format.h>

namespace framework::detail {

std::string fill_placeholder(std::string script, std::string_view name, const Json& value) {
  const std::string placeholder = fmt::format("'@{}@'", name);
  // Invalid UTF-8 goes in as replacement characters: the script stays valid.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::size_t at = script.find(placeholder);
  while (at != std::string::npos) {
    script.replace(at, placeholder.size(), text);
    // The search resumes after the inserted JSON, so a value that itself contains the placeholder
    // is not expanded again and the loop ends.
    at = script.find(placeholder, at + text.size());
  }
  return script;
}

std::string with_page_names(std::string script, const PageNames& names) {
  return fill_placeholder(std::move(script), "IPC_OBJECT", names.ipc_object);
}

}  // namespace framework::detail
