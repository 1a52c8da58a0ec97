// The permission catalogue and the page capability as constant data.
//
// Each area lists every command it defines; its permissions follow from that
// list ("allow-…" and "deny-…" per command). Only the default sets, the
// opener's URL scope and the capability are written out by hand.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/capabilities.h"

namespace quorl::manifest {
namespace {

using Names = std::span<const std::string_view>;

// One row of kAreas, from which build_entry makes one catalogue entry. The two spans only refer to
// the arrays they are built from, so those arrays need static storage, which the namespace-scope
// constants here have. The default set may repeat a member, and each repeat adds another grant
// entry, so it must not be treated as a list of unique names.
struct AreaDefinition {
  // The key under which references reach the area. Full command names drop a leading "core:", so a
  // command of "core:app" is granted as "plugin:app|version", while a plugin's key such as "log"
  // appears unchanged.
  std::string_view key;
  Names commands;     // every command of the area, in byte order
  Names default_set;  // members of the area's default set, in order
};

// --- core:app -------------------------------------------------------------
constexpr std::string_view kAppCommands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "exit",
                                             "fetch_data_store_identifiers",
                                             "framework_version",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "supports_multiple_windows",
                                             "version"};
// Half of the area's 16 commands. The ones left out are app_hide, app_show, default_window_icon,
// exit, fetch_data_store_identifiers, remove_data_store, set_app_theme and set_dock_visibility;
// the capability does not name them one by one either, so a page that calls "plugin:app|exit" is
// refused.
constexpr std::string_view kAppDefault[] = {"allow-version",           "allow-name",
                                            "allow-framework-version", "allow-identifier",
                                            "allow-bundle-type",       "allow-register-listener",
                                            "allow-remove-listener",   "allow-supports-multiple-windows"};

// --- core:event -----------------------------------------------------------
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// The event permissions are named again for the packaged pages' own calls, so
// their commands carry one grant entry per naming.
constexpr std::string_view kEventDefault[] = {"allow-listen",  "allow-unlisten", "allow-emit",
                                              "allow-emit-to", "allow-listen",   "allow-unlisten",
                                              "allow-emit",    "allow-emit-to",  "allow-emit-to"};

// --- core:image -----------------------------------------------------------
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Every member has to be the kebab-case form of a command listed above: "allow-from-bytes" exists
// only because "from_bytes" does. A misspelt member still compiles, but resolve_grants then finds
// no such permission and build_access_data panics.
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};

// --- core:menu ------------------------------------------------------------
constexpr std::string_view kMenuCommands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};
// Covers all 22 commands of the area. The order differs from the list above without effect, as
// grants are keyed by command name. A new command is not granted by being listed above: it needs a
// member here or a reference in the capability.
constexpr std::string_view kMenuDefault[] = {"allow-new",
                                             "allow-append",
                                             "allow-prepend",
                                             "allow-insert",
                                             "allow-remove",
                                             "allow-remove-at",
                                             "allow-items",
                                             "allow-get",
                                             "allow-popup",
                                             "allow-create-default",
                                             "allow-set-as-app-menu",
                                             "allow-set-as-window-menu",
                                             "allow-text",
                                             "allow-set-text",
                                             "allow-is-enabled",
                                             "allow-set-enabled",
                                             "allow-set-accelerator",
                                             "allow-set-as-windows-menu-for-nsapp",
                                             "allow-set-as-help-menu-for-nsapp",
                                             "allow-is-checked",
                                             "allow-set-checked",
                                             "allow-set-icon"};

// --- core:path ------------------------------------------------------------
constexpr std::string_view kPathCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                              "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// --- core:resources -------------------------------------------------------
constexpr std::string_view kResourcesCommands[] = {"close"};
// The set has one member but is still referred to: kCoreDefault names "core:resources:default",
// and without this member that set would resolve to nothing and "plugin:resources|close" would be
// refused.
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

// --- core:tray ------------------------------------------------------------
constexpr std::string_view kTrayCommands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};
// Covers all 12 commands of the area. Only the permission's name has hyphens:
// "allow-set-icon-with-as-template" grants "plugin:tray|set_icon_with_as_template", which keeps
// its underscores.
constexpr std::string_view kTrayDefault[] = {"allow-new",
                                             "allow-get-by-id",
                                             "allow-remove-by-id",
                                             "allow-set-icon",
                                             "allow-set-menu",
                                             "allow-set-tooltip",
                                             "allow-set-title",
                                             "allow-set-visible",
                                             "allow-set-temp-dir-path",
                                             "allow-set-icon-as-template",
                                             "allow-set-icon-with-as-template",
                                             "allow-set-show-menu-on-left-click"};

// --- core:webview ---------------------------------------------------------
constexpr std::string_view kWebviewCommands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};
// Four of the area's 18 commands. The capability adds create_webview_window by its own reference,
// which makes five; the others, such as create_webview, webview_close and clear_all_browsing_data,
// stay refused for pages.
constexpr std::string_view kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size", "allow-internal-toggle-devtools"};

// --- core:window ----------------------------------------------------------
constexpr std::string_view kWindowCommands[] = {"activity_name",
                                                "available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "request_user_attention",
                                                "scale_factor",
                                                "scene_identifier",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_fullscreen_on_monitor",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
// The window queries of the alert window's placement and of the main window's
// full-screen state are named again, one grant entry per naming.
constexpr std::string_view kWindowDefault[] = {"allow-get-all-windows",    "allow-scale-factor",
                                               "allow-inner-position",     "allow-outer-position",
                                               "allow-inner-size",         "allow-outer-size",
                                               "allow-is-fullscreen",      "allow-is-minimized",
                                               "allow-is-maximized",       "allow-is-focused",
                                               "allow-is-decorated",       "allow-is-resizable",
                                               "allow-is-maximizable",     "allow-is-minimizable",
                                               "allow-is-closable",        "allow-is-visible",
                                               "allow-is-enabled",         "allow-title",
                                               "allow-current-monitor",    "allow-primary-monitor",
                                               "allow-monitor-from-point", "allow-available-monitors",
                                               "allow-cursor-position",    "allow-theme",
                                               "allow-is-always-on-top",   "allow-activity-name",
                                               "allow-scene-identifier",   "allow-internal-toggle-maximize",
                                               "allow-current-monitor",    "allow-is-fullscreen",
                                               "allow-is-minimized",       "allow-is-visible",
                                               "allow-monitor-from-point", "allow-outer-position",
                                               "allow-outer-size"};

// --- core: the nine core default sets -------------------------------------
constexpr std::string_view kCoreDefault[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// --- plugins --------------------------------------------------------------
constexpr std::string_view kLogCommands[] = {"log"};
// This set is in the catalogue but nothing leads to it: neither the capability nor kCoreDefault
// names "log:default". A page's call of "plugin:log|log" is therefore refused unless a reference
// to it is added to kCapabilityPermissions.
constexpr std::string_view kLogDefault[] = {"allow-log"};

constexpr std::string_view kNotificationCommands[] = {"batch",
                                                      "cancel",
                                                      "check_permissions",
                                                      "create_channel",
                                                      "delete_channel",
                                                      "get_active",
                                                      "get_pending",
                                                      "is_permission_granted",
                                                      "list_channels",
                                                      "notify",
                                                      "permission_state",
                                                      "register_action_types",
                                                      "register_listener",
                                                      "remove_active",
                                                      "request_permission",
                                                      "show"};
// The three calls of system notifications are named again, one grant entry
// per naming.
constexpr std::string_view kNotificationDefault[] = {"allow-is-permission-granted",
                                                     "allow-request-permission",
                                                     "allow-notify",
                                                     "allow-register-action-types",
                                                     "allow-register-listener",
                                                     "allow-cancel",
                                                     "allow-get-pending",
                                                     "allow-remove-active",
                                                     "allow-get-active",
                                                     "allow-check-permissions",
                                                     "allow-show",
                                                     "allow-batch",
                                                     "allow-list-channels",
                                                     "allow-delete-channel",
                                                     "allow-create-channel",
                                                     "allow-permission-state",
                                                     "allow-is-permission-granted",
                                                     "allow-request-permission",
                                                     "allow-notify"};

// The default set below grants open_url and reveal_item_in_dir but not open_path, so
// "plugin:opener|open_path" is refused for pages. Listing it here still gives it its pair of
// permissions, which a reference "opener:allow-open-path" would reach.
constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// The members are of two kinds. allow-open-url and allow-reveal-item-in-dir allow commands;
// allow-default-urls allows none and only adds scope values for the area. allow-open-url stands
// twice, so "plugin:opener|open_url" carries two identical grant entries, and since one matching
// entry is enough, the second changes no answer.
constexpr std::string_view kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls", "allow-open-url"};
// Must be spelt as in kOpenerDefault, which names the permission by a literal of its own. It must
// also differ from every name derived from a command: a command "default_urls" would claim it
// first, and emplace would then drop the URL scope without an error.
constexpr std::string_view kOpenerDefaultUrlsPermission = "allow-default-urls";
// One scope value is made per pattern. The access check matches none of them: authorize returns
// the area's whole list with either opener command it allows and leaves the use of the patterns to
// the receiver. Adding a pattern widens the list for both windows.
constexpr std::string_view kOpenerDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install", "install"};
// All four commands are granted through "updater:default", which the capability names directly.
// The plugin defaults are not part of kCoreDefault, so a plugin's set takes effect only when the
// capability refers to it.
constexpr std::string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};

// The key "window-state" keeps its hyphen in full command names, as only a leading "core:" is
// removed: "plugin:window-state|restore_state".
constexpr std::string_view kWindowStateCommands[] = {"filename", "restore_state", "save_window_state"};
// Like the log set, this one is defined without being granted: the capability has no
// "window-state:default", so pages are refused all three commands.
constexpr std::string_view kWindowStateDefault[] = {"allow-filename", "allow-restore-state",
                                                    "allow-save-window-state"};

// The row order has no effect, because the catalogue is a map sorted by key, but each key must be
// unique: of two rows with one key, emplace would keep the first and drop the second silently. The
// "core" row has no commands and exists for its default set, whose members are full references to
// the other core sets. The "opener" row must stay, since build_permission_catalogue looks it up by
// that key.
constexpr AreaDefinition kAreas[] = {
    {"core", {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"log", kLogCommands, kLogDefault},
    {"notification", kNotificationCommands, kNotificationDefault},
    {"opener", kOpenerCommands, kOpenerDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
    {"window-state", kWindowStateCommands, kWindowStateDefault},
};

// Both labels go into every grant entry, so the two windows have the same rights. A window with
// another label, even one differing only in case, is refused all plugin commands, while the
// shell's own commands still answer it if its page is local.
constexpr std::string_view kCapabilityWindows[] = {"main", "notify"};
// Four default sets and eight single permissions. Every item has to be a full reference; a bare
// "allow-hide" would not resolve, and build_access_data would panic. The single ones add commands
// that the sets leave out: to the 28 different commands of the window set, seven are added here,
// which makes 35. "plugin:window|close" is not among them and is refused.
constexpr std::string_view kCapabilityPermissions[] = {
    "core:default",
    "notification:default",
    "opener:default",
    "updater:default",
    "core:window:allow-hide",
    "core:window:allow-show",
    "core:window:allow-set-focus",
    "core:window:allow-set-position",
    "core:window:allow-set-size",
    "core:window:allow-start-dragging",
    "core:window:allow-unminimize",
    "core:webview:allow-create-webview-window",
};

// Gives a command the spelling used in permission identifiers: "set_as_app_menu" becomes
// "set-as-app-menu". Two commands of one area must not differ only in "_" against "-", as both
// would get the same identifier.
std::string kebab_case(std::string_view command) {
  std::string text(command);
  std::ranges::replace(text, '_', '-');
  return text;
}

// Copies the names into strings of their own and keeps repeats, which add grant entries when a
// default set is expanded.
std::vector<std::string> to_strings(Names names) { return {names.begin(), names.end()}; }

// Derives an area's catalogue entry from its row. For the log area, the one command "log" gives
// "allow-log" and "deny-log". Members of the default set are not checked against the permissions
// here; a wrong one comes to light when resolve_grants expands the set.
CatalogueEntry build_entry(const AreaDefinition& area) {
  CatalogueEntry entry;
  // Resolution compares this identifier before it searches the permissions, so it must match the
  // ending of references such as "core:default". Derived permissions begin with "allow-" or
  // "deny-" and cannot clash with it.
  entry.default_set = {"default", "", to_strings(area.default_set)};
  for (std::string_view command : area.commands) {
    // No default set or capability reference here names a "deny-" permission, so the denials stay
    // in the catalogue without reaching the grants. Naming one in the capability would take the
    // command from both windows, as a denial is checked before a grant.
    for (auto [prefix, allows] : {std::pair{"allow-", true}, std::pair{"deny-", false}}) {
      Permission permission;
      permission.identifier = prefix + kebab_case(command);
      (allows ? permission.commands_allow : permission.commands_deny).emplace_back(command);
      // The key is copied before the permission is moved: std::move only casts, and the map's pair
      // initialises its key first.
      entry.permissions.emplace(permission.identifier, std::move(permission));
    }
  }
  return entry;
}

// Builds the one permission that no command gives rise to. Its command lists stay empty, so
// resolving it adds no grant entry, only four scope values under "opener".
Permission opener_default_urls() {
  Permission permission;
  permission.identifier = kOpenerDefaultUrlsPermission;
  // The optional starts empty, and reaching through an empty optional is undefined, so the vector
  // has to be created before the loop. scope_deny is left without a value, and the resolver then
  // skips it.
  permission.scope_allow.emplace();
  for (std::string_view url : kOpenerDefaultUrls) {
    // Each pattern is stored under the name "url"; the first value holds "mailto:*".
    permission.scope_allow->push_back(framework::Json{{"url", url}});
  }
  return permission;
}

}  // namespace

// Makes a fresh catalogue on each call. The opener entry ends with seven permissions: two for each
// of its three commands, and the URL scope.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const AreaDefinition& area : kAreas) {
    catalogue.emplace(area.key, build_entry(area));
  }
  // Comes after the loop because at() throws when the opener entry does not exist yet. The extra
  // permission joins the derived ones, so "allow-default-urls" in the opener's default set can be
  // found.
  Permission default_urls = opener_default_urls();
  catalogue.at("opener").permissions.emplace(default_urls.identifier, std::move(default_urls));
  return catalogue;
}

// Both fields have the same type, so only the order tells them apart: labels first, references
// second. Swapped, the code would still compile, and resolution would fail on "main", which has no
// colon.
Capability page_capability() { return {to_strings(kCapabilityWindows), to_strings(kCapabilityPermissions)}; }

}  // namespace quorl::manifest
