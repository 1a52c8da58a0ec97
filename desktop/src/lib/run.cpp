#include "lib/run.h"

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "framework/builder.h"
#include "framework/error.h"
#include "framework/panic.h"
#include "framework/plugins.h"
#include "lib/app_assembly.h"
#include "lib/context_fault.h"
#include "lib/panic_hook.h"
#include "lib/second_instance.h"
#include "manifest/context.h"
#include "manifest/packaged_content.h"

namespace quorl {
namespace {

// The context builder expands large constant tables; it gets a generous stack
// of its own rather than depending on the main thread's.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct AttributesDeleter {
  void operator()(pthread_attr_t* attributes) const { pthread_attr_destroy(attributes); }
};

struct ContextJob {
  std::optional<framework::Context> context;  // written by the context thread only
};

void* create_context(void* job) {
  framework::set_thread_name("create-context");
  framework::guard_thread([job = static_cast<ContextJob*>(job)] {
    panic_if_context_fault_requested();
    job->context = manifest::build_context(manifest::packaged_content());
  });
  return nullptr;
}

// Builds the context on a thread of its own and waits for it. A panic in the
// builder ends the process: without a context there is nothing to start.
framework::Context create_context_on_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  std::unique_ptr<pthread_attr_t, AttributesDeleter> owned_attributes(&attributes);
  ContextJob job;
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, kContextStackSize);
  if (error == 0) error = pthread_create(&thread, &attributes, &create_context, &job);
  if (error != 0) {
    framework::panic("unable to create thread with 8MiB stack: " +
                     framework::os_error_text(error));
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    std::exit(framework::kPanicExitCode);
  }
  return std::move(*job.context);
}

void start() {
  framework::set_hook(make_panic_hook(framework::take_hook()));
  framework::Builder builder;
  builder.plugin(framework::single_instance_plugin(on_second_instance));
  framework::Context context = create_context_on_thread();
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
