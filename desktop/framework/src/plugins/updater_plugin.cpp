#include <map>
#include <mutex>

#include "framework/builder.h"
#include "framework/plugins.h"
#include "framework/updater.h"
#include "plugins/updater_state.h"

namespace framework {
namespace {

// Which settings each running application's updater plugin brings. An
// application is known by the address of its context, which stays put for
// the application's lifetime; its plugin removes the entry when it goes.
class SettingsRegistry {
 public:
  void add(const Context* context, const void* plugin, UpdaterSettings settings) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(context, Entry{plugin, std::move(settings)});
  }
  void remove(const void* plugin) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [plugin](const auto& entry) { return entry.second.plugin == plugin; });
  }
  std::optional<UpdaterSettings> find(const Context* context) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(context);
    if (found == entries_.end()) return std::nullopt;
    return found->second.settings;
  }

 private:
  struct Entry {
    const void* plugin;
    UpdaterSettings settings;
  };
  std::mutex mutex_;
  std::map<const Context*, Entry> entries_;  // guarded by mutex_
};

SettingsRegistry& registry() {
  // Never destroyed: task-pool threads may still look settings up while the
  // process runs its exit handlers.
  static SettingsRegistry& instance = *new SettingsRegistry;
  return instance;
}

// Time-out of the page's own check, as the shell's checks use.
constexpr std::chrono::seconds kPageCheckTimeout{30};

Json release_json(const Release& release) {
  return Json{{"version", release.version},
              {"currentVersion", release.current_version},
              {"date", release.pub_date ? Json(*release.pub_date) : Json()},
              {"body", release.notes ? Json(*release.notes) : Json()}};
}

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterSettings settings) : settings_(std::move(settings)) {}
  ~UpdaterPlugin() override { registry().remove(this); }

  std::string_view name() const override { return "updater"; }

  std::expected<void, std::string> setup(App& app) override {
    registry().add(&app.handle().context(), this, settings_);
    return {};
  }

  bool handle(std::string_view command, Invocation& invocation, const Json&) override {
    if (command != "check") return false;
    // The check blocks on the network: answer from the pool.
    auto call = std::make_shared<Invocation>(std::move(invocation));
    call->app().spawn([call] {
      auto updater = UpdaterBuilder(call->app()).timeout(kPageCheckTimeout).build();
      if (!updater) return call->responder().reject(updater.error());
      const auto release = updater->check();
      if (!release) return call->responder().reject(release.error());
      call->responder().resolve(*release ? release_json(**release) : Json());
    });
    return true;
  }

 private:
  UpdaterSettings settings_;
};

}  // namespace

namespace detail {
std::optional<UpdaterSettings> registered_updater_settings(const Context& context) {
  return registry().find(&context);
}
}  // namespace detail

std::unique_ptr<Plugin> updater_plugin(UpdaterSettings settings) {
  return std::make_unique<UpdaterPlugin>(std::move(settings));
}

std::unique_ptr<Plugin> updater_plugin() { return updater_plugin(UpdaterSettings{}); }

}  // namespace framework
