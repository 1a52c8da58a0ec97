// "plugin:app|…": the application's name, version and identifier.
#include "app_core.h"
#include "core_commands.h"

namespace framework::detail {

// Returns false for a name it doesn't know, leaving the invocation unanswered for the caller to
// deal with; true means the responder has been resolved with the configured value.
bool handle_app_command(AppCore& core, std::string_view name, Invocation& invocation) {
  const Config& config = core.context().config;
  Json answer;
  if (name == "version")
    answer = config.version;
  else if (name == "name")
    answer = config.product_name;
  else if (name == "identifier")
    answer = config.identifier;
  else
    return false;
  invocation.responder().resolve(std::move(answer));
  return true;
}

}  // namespace framework::detail
