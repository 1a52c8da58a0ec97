/*
 * Fills the builder that start() in run.cpp then turns into the application. add_plugins reads the
 * configuration, so the context must exist by then, and both functions have to run before that
 * context is moved into build().
 */
#include "lib/app_assembly.h"

#include "framework/plugins.h"
#include "framework/updater.h"
#include "lib/command_router.h"
#include "lib/link_router.h"
#include "lib/menu.h"

namespace quorl {

void add_plugins(framework::Builder& builder, const framework::Config& config) {
  using framework::logging::Level;
  namespace flags = framework::state_flags;
  if (framework::has_updater_entry(config)) builder.plugin(framework::updater_plugin());
  builder.plugin(framework::opener_plugin({.open_links_on_click = true}));
  builder.plugin(framework::notification_plugin());
  builder.plugin(framework::log_plugin({
      .level = Level::Info,
      .max_file_size = 10'000'000,
      .target_levels = {{framework::kWindowSystemLogTarget, Level::Warn},
                        {framework::kWebviewLogTarget, Level::Warn}},
  }));
  builder.plugin(framework::window_state_plugin({
      .state_flags =
          flags::kSize | flags::kPosition | flags::kVisible | flags::kDecorations | flags::kFullscreen,
      .denylist = {"notify"},
  }));
  builder.plugin(link_router_plugin());
}

// The hooks are plain functions that capture nothing, so the application, call or window they act
// on reaches them as an argument.
void add_hooks(framework::Builder& builder) {
  builder.setup(setup_app)
      .invoke_handler(route_command)
      .on_menu_event(handle_menu_event)
      .on_window_event(handle_window_event);
}

}  // namespace quorl
