#include "updater/update_install.h"

#include <cstdint>
#include <optional>

#include "framework/json.h"
#include "updater/update_checks.h"

namespace quorl::updater {

std::expected<void, std::string> install_update(const framework::AppHandle& app) {
  if (!updater_configured(app)) return std::unexpected("this build has no updater");
  const auto updater = build_updater(app, kInstallTimeout);
  if (!updater) return std::unexpected(updater.error());
  const auto release = updater->check();
  if (!release) return std::unexpected(release.error());
  if (!*release) return std::unexpected("no update available");

  auto on_chunk = [progress_app = app, received = std::uint64_t{0}](
                      std::size_t length, std::optional<std::uint64_t> total) mutable {
    received += length;
    progress_app.emit("update://progress", framework::Json::array({received, total ? framework::Json(*total)
                                                                                   : framework::Json()}));
  };
  auto on_finished = [finish_app = app] {
    finish_app.emit("update://progress", framework::Json::array({1, 1}));
  };
  // Success means the installer runs and the application's exit has been
  // requested: there is nothing left to do, and no answer to give.
  return updater->download_and_install(**release, on_chunk, on_finished);
}

}  // namespace quorl::updater
