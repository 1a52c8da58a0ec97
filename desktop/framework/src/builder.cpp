/*
 * Collects an application's parts, turns them into a started core and runs its main loop. The
 * setters return the builder for chaining; build() then moves what they stored into the core, so a
 * builder serves for one build.
 */
#include "framework/builder.h"

#include <cstdio>
#include <cstdlib>

#include "app_core.h"
#include "framework/panic.h"
#include "logging_setup.h"

namespace framework {

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  // A second handler replaces the first, as with setup; plugins and listeners accumulate instead.
  invoke_ = std::move(handler);
  return *this;
}

Builder& Builder::on_menu_event(MenuListener listener) {
  menu_listeners_.push_back(std::move(listener));
  return *this;
}

Builder& Builder::on_window_event(WindowListener listener) {
  window_listeners_.push_back(std::move(listener));
  return *this;
}

std::expected<App, std::string> Builder::build(Context context) {
  // The core must be owned by a shared_ptr, since its page-call callbacks use weak_from_this().
  auto core = std::make_shared<detail::AppCore>(
      std::move(context), std::move(plugins_),
      detail::Handlers{std::move(setup_), std::move(invoke_), std::move(menu_listeners_),
                       std::move(window_listeners_)});
  if (auto started = core->start(detail::make_backend()); !started) return std::unexpected(started.error());
  return App(std::move(core));
}

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

AppHandle App::handle() const { return core_->handle(); }

std::expected<void, std::string> App::set_menu(Menu menu) {
  return core_->call_on_main<void>(
      [core = core_.get(), menu = std::move(menu)] { return core->backend().set_menu(menu); });
}

void App::run() {
  // Stays in force when a Panic leaves run_return() before the assignment.
  int code = kPanicExitCode;
  try {
    code = run_return();
  } catch (const Panic&) {
    // Already reported; an uncaught panic on the main thread ends the process.
  }
  // _Exit skips the usual stdio flushing, so buffered output must be written out before it.
  logging::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still run tasks that use process-wide state; ending
  // without static destructors keeps them from touching destroyed objects.
  std::_Exit(code);
}

// Unlike run(), hands the exit code back to the caller and lets a Panic propagate.
int App::run_return() { return core_->run_loop(); }

}  // namespace framework
