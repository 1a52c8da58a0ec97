// The access-control data of the pages, compiled into the program.
//
// build_access_control() builds, from constant data and without reading any
// file, the permission catalogue of the framework's areas and plugins and the
// grants that the application's one capability resolves to: the windows
// `main` and `notify` of the application's own origin may call a fixed list
// of framework and plugin commands; nothing is denied explicitly; the link
// opener may open "mailto:", "tel:", "http://" and "https://" addresses.
//
// The returned AccessControl answers the framework's check of every page
// call: a "plugin:" command runs only with a grant entry that applies to the
// caller's origin and window label; any other name is one of the shell's own
// commands, which a page of the application's own origin may call from any
// window and a page of any other origin may not. A refusal reads
// "Command {name} not allowed by ACL".
//
// Threads: build once at start (any thread); the results are immutable and
// safe to read from any thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.h"
#include "framework/json.h"

namespace quorl::manifest {

// One permission of an area: for every command of the area "allow-<command>"
// and "deny-<command>" (with "_" written "-"); a permission may instead carry
// scope values for its area.
struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<framework::Json>> scope_allow;
  std::optional<std::vector<framework::Json>> scope_deny;
};

// A named set of permissions. A member is an identifier of the same catalogue
// entry, or a full reference "<entry key>:<identifier>" into another entry.
// A member named twice grants twice (one grant entry per naming).
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct CatalogueEntry {
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;  // by identifier
};

// Keyed "core" and "core:<area>" for the framework's own areas, by plugin name
// for plugins.
using PermissionCatalogue = std::map<std::string, CatalogueEntry>;

// The pages a grant list applies to, and what it names. Grants apply only to
// pages of the application's own origin.
struct Capability {
  std::vector<std::string> windows;      // window labels, matched exactly
  std::vector<std::string> permissions;  // full references, e.g. "core:default"
};

// One grant of a command. It applies to a page of the application's own
// origin held by a window (or webview) whose label is one of these.
struct GrantEntry {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct GlobalScope {
  std::vector<framework::Json> allow;
  std::vector<framework::Json> deny;
};

struct ResolvedGrants {
  // By full command name: "plugin:<area>|<command>".
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  // By area as a full command name writes it ("opener", "window").
  std::map<std::string, GlobalScope, std::less<>> global_scopes;
  // Whether the catalogue defines permissions for the application's own
  // commands; when it does not, those need no grant from the own origin.
  bool app_defines_permissions = false;
};

struct AccessData {
  PermissionCatalogue catalogue;
  ResolvedGrants grants;
};

// The framework's and its plugins' permission catalogue.
PermissionCatalogue build_permission_catalogue();

// The application's one capability: the windows `main` and `notify`.
Capability page_capability();

// Expands each named set down to single permissions and adds one grant entry
// per permission reached for each command it allows or denies, keyed by the
// command's full name; scope values go to their area's global scope.
// Fails with a text naming a reference that the catalogue does not define.
std::expected<ResolvedGrants, std::string> resolve_grants(const PermissionCatalogue& catalogue,
                                                          const Capability& capability);

// The catalogue and the page capability's resolved grants. Panics if the
// compiled-in data does not resolve.
AccessData build_access_data();

std::shared_ptr<const framework::AccessControl> build_access_control();

}  // namespace quorl::manifest
