/*
 * Turns a capability's permission references into per-command grants and answers page calls from
 * them. A Resolver expands each reference through the catalogue, following named sets down to
 * single permissions, and files one grant entry per permission reached under the command's full
 * name. PageAccessControl takes over the finished grants, prepares each area's scope value once,
 * and from then on only looks commands up, so nothing changes after construction. References are
 * resolved before a call is answered, and an unknown one stops the build instead of leaving a
 * partial list.
 */
#include "manifest/capabilities.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "framework/panic.h"

namespace quorl::manifest {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kCorePrefix = "core:";

// "core:window" is written "window" in a full command name.
std::string_view area_of_key(std::string_view key) {
  return key.starts_with(kCorePrefix) ? key.substr(kCorePrefix.size()) : key;
}

// The area of "plugin:<area>|<command>".
std::string_view area_of_command(std::string_view command) {
  // Needs a name that starts with the prefix: authorize gets here only after finding the command
  // among the allowed ones, whose keys all start so. "plugin:opener|open_url" gives "opener".
  std::string_view rest = command.substr(kPluginPrefix.size());
  return rest.substr(0, rest.find('|'));
}

// Expands references into grant entries for one capability.
class Resolver {
 public:
  Resolver(const PermissionCatalogue& catalogue, GrantEntry entry)
      : catalogue_(catalogue), entry_(std::move(entry)) {}

  std::expected<void, std::string> grant_reference(std::string_view reference) {
    // The last colon splits the reference because entry keys can hold one themselves:
    // "core:window:allow-hide" is key "core:window" and identifier "allow-hide".
    std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
      return std::unexpected(fmt::format("permission reference `{}` names no catalogue entry", reference));
    }
    return grant(reference.substr(0, colon), reference.substr(colon + 1));
  }

  // Empties the resolver, so it is the last call on it.
  ResolvedGrants take() { return std::move(grants_); }

 private:
  std::expected<void, std::string> grant(std::string_view key, std::string_view identifier) {
    auto entry = catalogue_.find(std::string(key));
    if (entry == catalogue_.end()) {
      return std::unexpected(fmt::format("unknown permission `{}:{}`", key, identifier));
    }
    const CatalogueEntry& area = entry->second;
    if (identifier == area.default_set.identifier) {
      // A bare member stays in this entry, while one with a colon may lead to another. Sets must
      // not lead back to themselves, as the recursion ends only at single permissions.
      for (const std::string& member : area.default_set.permissions) {
        auto granted = member.find(':') == std::string::npos ? grant(key, member) : grant_reference(member);
        if (!granted) return granted;
      }
      return {};
    }
    auto permission = area.permissions.find(std::string(identifier));
    if (permission == area.permissions.end()) {
      return std::unexpected(fmt::format("unknown permission `{}:{}`", key, identifier));
    }
    add(area_of_key(key), permission->second);
    return {};
  }

  void add(std::string_view area, const Permission& permission) {
    auto full_name = [&](const std::string& command) {
      return fmt::format("{}{}|{}", kPluginPrefix, area, command);
    };
    for (const std::string& command : permission.commands_allow) {
      grants_.allowed[full_name(command)].push_back(entry_);
    }
    for (const std::string& command : permission.commands_deny) {
      grants_.denied[full_name(command)].push_back(entry_);
    }
    if (permission.scope_allow || permission.scope_deny) {
      GlobalScope& scope = grants_.global_scopes[std::string(area)];
      if (permission.scope_allow) std::ranges::copy(*permission.scope_allow, std::back_inserter(scope.allow));
      if (permission.scope_deny) std::ranges::copy(*permission.scope_deny, std::back_inserter(scope.deny));
    }
  }

  const PermissionCatalogue& catalogue_;
  const GrantEntry entry_;
  ResolvedGrants grants_;
};

// Keeps only the resolved grants: the catalogue that they came from is not
// consulted again.
class PageAccessControl final : public framework::AccessControl {
 public:
  explicit PageAccessControl(ResolvedGrants grants) : grants_(std::move(grants)) {
    // Reads the member, since the parameter has been moved from by now.
    for (const auto& [area, scope] : grants_.global_scopes) {
      scope_values_.emplace(area, framework::Json(scope.allow));
    }
  }

  std::expected<framework::Json, std::string> authorize(std::string_view command,
                                                        const framework::Caller& caller) const override {
    const ResolvedGrants& grants = grants_;
    bool plugin_command = command.starts_with(kPluginPrefix);
    // The application defines no permission for its own commands, so its own
    // pages reach them without a grant; any other page needs one.
    if (!plugin_command && caller.local && !grants.app_defines_permissions) {
      return framework::Json::array();
    }
    // A matching denial wins over any grant. A caller that is not local matches neither list, so
    // it ends here with a refusal whatever the command.
    if (applies(grants.denied, command, caller) || !applies(grants.allowed, command, caller)) {
      return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
    }
    // An area without scope values, such as "window", yields an empty array; "opener" yields its
    // URL entries.
    auto scope = scope_values_.find(area_of_command(command));
    return scope == scope_values_.end() ? framework::Json::array() : scope->second;
  }

 private:
  using Grants = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

  static bool applies(const Grants& grants, std::string_view command, const framework::Caller& caller) {
    auto found = grants.find(command);
    if (found == grants.end() || !caller.local) return false;
    // The webview label or the window label has to match exactly; either is enough.
    return std::ranges::any_of(found->second, [&](const GrantEntry& entry) {
      return std::ranges::find(entry.webviews, caller.webview_label) != entry.webviews.end() ||
             std::ranges::find(entry.windows, caller.window_label) != entry.windows.end();
    });
  }

  const ResolvedGrants grants_;
  // The allowed global scope values of each area, as handed to its plugin.
  std::map<std::string, framework::Json, std::less<>> scope_values_;
};

}  // namespace

std::expected<ResolvedGrants, std::string> resolve_grants(const PermissionCatalogue& catalogue,
                                                          const Capability& capability) {
  Resolver resolver(catalogue, GrantEntry{.windows = capability.windows, .webviews = {}});
  for (const std::string& reference : capability.permissions) {
    if (auto granted = resolver.grant_reference(reference); !granted) {
      // The first failure ends the expansion, and the grants gathered so far are dropped with the
      // resolver.
      return std::unexpected(granted.error());
    }
  }
  return resolver.take();
}

AccessData build_access_data() {
  PermissionCatalogue catalogue = build_permission_catalogue();
  auto grants = resolve_grants(catalogue, page_capability());
  if (!grants) framework::panic("the built-in access-control data does not resolve: " + grants.error());
  return {std::move(catalogue), std::move(*grants)};
}

std::shared_ptr<const framework::AccessControl> build_access_control() {
  // Only the grants are moved out of the temporary; the catalogue is freed when this statement
  // ends.
  return std::make_shared<const PageAccessControl>(build_access_data().grants);
}

}  // namespace quorl::manifest
