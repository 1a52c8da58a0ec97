#include "lib/second_instance.h"

namespace quorl {

void on_second_instance(const framework::AppHandle& app, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {
  auto window = app.window("main");
  if (!window) return;
  // Each step is attempted whatever the previous one answered; bringing the
  // window forward is best effort and has nobody to report a failure to.
  if (auto minimized = window->is_minimized(); minimized && *minimized) {
    (void)window->unminimize();
  }
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace quorl
