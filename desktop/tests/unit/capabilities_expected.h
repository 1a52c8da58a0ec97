// The pages' grants as the product promises them, written out independently of
// the data that the program compiles in, so that tests compare the two.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::manifest::testing {

// The views own nothing; they point at string literals, which last as long as the program.
struct AreaCommands {
  std::string_view area;  // as a full command name writes it
  // Names are bare and spelled with underscores, as in a command and not as in a permission
  // identifier.
  std::vector<std::string_view> granted;
  // These exist in the catalogue but must be refused to the pages. Listing them lets tests check
  // the refusals and notice a command that appears in neither list.
  std::vector<std::string_view> not_granted;
};

// The table is built on the first call and kept, so the returned reference stays valid and callers
// may iterate over it freely. Being inline, the function can be included by several test sources
// without clashing definitions.
inline const std::vector<AreaCommands>& expected_area_commands() {
  // Moving a name between the two lists leaves the total of 192 alone but shifts the split of 122
  // granted and 70 not granted, which tests state as numbers. The same bare name may occur in
  // several areas, such as set_icon in menu, tray and window, so a name means something only
  // together with its area. The window area grants 35 commands although its catalogue default set
  // holds 28, so at least seven must come from other permissions.
  static const std::vector<AreaCommands> areas = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "framework_version", "version"},
       {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"},
       {}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"},
       {}},
      {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {}},
      {"resources", {"close"}, {}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"updater", {"check", "download", "download_and_install", "install"}, {}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools",
        "webview_position", "webview_size"},
       {"clear_all_browsing_data", "create_webview", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "set_position",
        "set_size", "show", "start_dragging", "theme", "title", "unminimize"},
       {"center", "close", "create", "destroy", "maximize", "minimize", "request_user_attention",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
        "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
        "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focusable", "set_fullscreen",
        "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events", "set_max_size",
        "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
        "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
        "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "start_resize_dragging",
        "toggle_maximize", "unmaximize"}},
      {"log", {}, {"log"}},
      {"window-state", {}, {"filename", "restore_state", "save_window_state"}},
  };
  return areas;
}

// Commands with more than one grant entry; every other granted command has one.
inline const std::map<std::string, std::size_t>& expected_multiple_entries() {
  // Keys are full command names, exactly as full_name writes them, because the lookup uses the
  // names in the resolved grants. Fourteen commands have one extra entry and emit_to has two, so
  // the 122 granted commands have 122 + 14 + 2 = 138 entries. A change here has to keep that sum
  // in step with the totals in the data test.
  static const std::map<std::string, std::size_t> counts = {
      {"plugin:event|emit", 2},
      {"plugin:event|emit_to", 3},
      {"plugin:event|listen", 2},
      {"plugin:event|unlisten", 2},
      {"plugin:notification|is_permission_granted", 2},
      {"plugin:notification|notify", 2},
      {"plugin:notification|request_permission", 2},
      {"plugin:opener|open_url", 2},
      {"plugin:window|current_monitor", 2},
      {"plugin:window|is_fullscreen", 2},
      {"plugin:window|is_minimized", 2},
      {"plugin:window|is_visible", 2},
      {"plugin:window|monitor_from_point", 2},
      {"plugin:window|outer_position", 2},
      {"plugin:window|outer_size", 2},
  };
  return counts;
}

// Joins the two parts into the form that grants are looked up by: "window" and "is_visible" give
// "plugin:window|is_visible". The area must come without a "core:" prefix, which catalogue keys
// have and which a caller has to strip first.
inline std::string full_name(std::string_view area, std::string_view command) {
  // Each view is turned into a string first, since a string and a string_view cannot be joined
  // with + directly.
  return "plugin:" + std::string(area) + "|" + std::string(command);
}

}  // namespace quorl::manifest::testing
