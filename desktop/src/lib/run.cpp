#include "lib/run.h"

#include <cstdlib>
#include <utility>

#include "framework/builder.h"
#include "framework/panic.h"
#include "framework/plugins.h"
#include "lib/app_assembly.h"
#include "lib/context_fault.h"
#include "lib/context_thread.h"
#include "lib/panic_hook.h"
#include "lib/second_instance.h"
#include "manifest/context.h"
#include "manifest/packaged_content.h"

namespace quorl {
namespace {

void start() {
  framework::set_hook(make_panic_hook(framework::take_hook()));
  framework::Builder builder;
  builder.plugin(framework::single_instance_plugin(on_second_instance));
  framework::Context context = create_context_on_thread([] {
    panic_if_context_fault_requested();
    return manifest::build_context(manifest::packaged_content());
  });
  add_plugins(builder, context.config);
  add_hooks(builder);
  auto app = builder.build(std::move(context));
  if (!app) framework::panic("error while building the Quorl application: " + app.error());
  app->run();
}

}  // namespace

void run() {
  // A panic on the main thread has been reported by the hook chain; it ends
  // the process with the panic exit code.
  framework::guard_thread(start);
  std::exit(framework::kPanicExitCode);
}

}  // namespace quorl
