/*
 * Wraps an existing panic hook in one that also logs, so the old hook has to be taken before the
 * returned one is installed, as start() in run.cpp does.
 */
#include "lib/panic_hook.h"

#include <utility>

#include <fmt/format.h>

#include "framework/log.h"
#include "lib/log_target.h"

namespace quorl {

std::string panic_report_text(const framework::PanicInfo& info) {
  return fmt::format("PANIC at {}:{}:{}: {}", info.file, info.line, info.column,
                     info.text.value_or("<non-string panic payload>"));
}

framework::PanicHook make_panic_hook(framework::PanicHook previous) {
  return [previous = std::move(previous)](const framework::PanicInfo& info) {
    if (framework::logging::active()) {
      framework::logging::write(kLibTarget, framework::logging::Level::Error, panic_report_text(info));
    }
    // An empty previous hook ends the chain here.
    if (previous) previous(info);
  };
}

}  // namespace quorl
