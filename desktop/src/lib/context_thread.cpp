#include "lib/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "framework/error.h"
#include "framework/panic.h"

namespace quorl {
namespace {

struct AttributesDeleter {
  void operator()(pthread_attr_t* attributes) const { pthread_attr_destroy(attributes); }
};

struct ContextJob {
  const std::function<framework::Context()>* build = nullptr;
  std::optional<framework::Context> context;  // written by the context thread only
};

void* create_context(void* job) {
  framework::set_thread_name("create-context");
  framework::guard_thread([job = static_cast<ContextJob*>(job)] { job->context = (*job->build)(); });
  return nullptr;
}

}  // namespace

framework::Context create_context_on_thread(const std::function<framework::Context()>& build) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  std::unique_ptr<pthread_attr_t, AttributesDeleter> owned_attributes(&attributes);
  ContextJob job{.build = &build, .context = std::nullopt};
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, kContextStackSize);
  if (error == 0) error = pthread_create(&thread, &attributes, &create_context, &job);
  if (error != 0) {
    framework::panic("unable to create thread with 8MiB stack: " + framework::os_error_text(error));
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    std::exit(framework::kPanicExitCode);
  }
  return std::move(*job.context);
}

}  // namespace quorl
