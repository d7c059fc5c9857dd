// The plugins' permission catalogue as constant data: per plugin, its commands in catalogue order
// and its default set's members in their given order. build_manifest() turns each command into its
// "allow-" and "deny-" permissions; only the exceptions are spelled out here.
#include "host/src/acl/permission_catalogue.h"

namespace host {
namespace {

// The opener's URLs that a page may open; the same patterns form the opener's global scope in the
// grants. It allows no command by itself.
Permission opener_allow_default_urls() {
  // This identifier matches the "allow-default-urls" entry in opener_default.
  Permission permission;
  permission.identifier = "allow-default-urls";
  // Only the mailto, tel, http and https schemes appear, each as its own one-key map under "url".
  // file: and other schemes have no pattern here.
  permission.scope_allow = std::vector<ScopeValue>{
      ScopeValue::Map{{"url", "mailto:*"}},
      ScopeValue::Map{{"url", "tel:*"}},
      ScopeValue::Map{{"url", "http://*"}},
      ScopeValue::Map{{"url", "https://*"}},
  };
  return permission;
}

// autostart: start at login.
constexpr std::string_view autostart_commands[] = {"disable", "enable", "is_enabled"};
// These names follow a different order from autostart_commands, because the two arrays are
// independent. Each name spells its command with hyphens, so is_enabled becomes allow-is-enabled.
constexpr std::string_view autostart_default[] = {"allow-enable", "allow-disable", "allow-is-enabled"};

// core: the core set: the default sets of the nine core plugins.
constexpr std::string_view core_default[] = {"core:path:default", "core:event:default",
    "core:window:default", "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};

// core:app: facts about the application, application-wide operations.
constexpr std::string_view core_app_commands[] = {"app_hide", "app_show", "bundle_type",
    "default_window_icon", "exit", "fetch_data_store_identifiers", "identifier", "name",
    "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
    "shell_version", "supports_multiple_windows", "version"};
// Eight of the sixteen commands are in the default set. app_hide, app_show, default_window_icon,
// exit, fetch_data_store_identifiers, remove_data_store, set_app_theme and set_dock_visibility are
// left out.
constexpr std::string_view core_app_default[] = {"allow-version", "allow-name", "allow-shell-version",
    "allow-identifier", "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows"};

// core:event: events between pages, windows and the host.
constexpr std::string_view core_event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
// All four event commands are in the default set.
constexpr std::string_view core_event_default[] = {"allow-listen", "allow-unlisten", "allow-emit",
    "allow-emit-to"};

// core:image: image resources.
constexpr std::string_view core_image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// All five image commands are in the default set.
constexpr std::string_view core_image_default[] = {"allow-new", "allow-from-bytes", "allow-from-path",
    "allow-rgba", "allow-size"};

// core:menu: native menus.
constexpr std::string_view core_menu_commands[] = {"append", "create_default", "get", "insert",
    "is_checked", "is_enabled", "items", "new", "popup", "prepend", "remove", "remove_at",
    "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
    "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"};
// All 22 menu commands are in the default set, in a different order from menu_commands. Even the
// for_nsapp names appear, with their underscores turned into hyphens.
constexpr std::string_view core_menu_default[] = {"allow-new", "allow-append", "allow-prepend",
    "allow-insert", "allow-remove", "allow-remove-at", "allow-items", "allow-get", "allow-popup",
    "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text",
    "allow-set-text", "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
    "allow-set-checked", "allow-set-icon"};

// core:path: path utilities.
constexpr std::string_view core_path_commands[] = {"basename", "dirname", "extname", "is_absolute", "join",
    "normalize", "resolve", "resolve_directory"};
// All eight path commands are in the default set.
constexpr std::string_view core_path_default[] = {"allow-resolve-directory", "allow-resolve",
    "allow-normalize", "allow-join", "allow-dirname", "allow-extname", "allow-basename",
    "allow-is-absolute"};

// core:resources: releasing host objects held by the page.
constexpr std::string_view core_resources_commands[] = {"close"};
// The only resources command is in the default set.
constexpr std::string_view core_resources_default[] = {"allow-close"};

// core:tray: the notification-area icon.
constexpr std::string_view core_tray_commands[] = {"get_by_id", "new", "remove_by_id", "set_icon",
    "set_icon_as_template", "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
    "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
// All twelve tray commands are in the default set.
constexpr std::string_view core_tray_default[] = {"allow-new", "allow-get-by-id", "allow-remove-by-id",
    "allow-set-icon", "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
    "allow-set-temp-dir-path", "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click"};

// core:webview: web views inside the windows.
constexpr std::string_view core_webview_commands[] = {"clear_all_browsing_data", "create_webview",
    "create_webview_window", "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};
// Only four of the eighteen webview commands are defaults: the three queries and
// internal_toggle_devtools. Creating, closing, printing, reparenting and every set_webview command
// are left out.
constexpr std::string_view core_webview_default[] = {"allow-get-all-webviews", "allow-webview-position",
    "allow-webview-size", "allow-internal-toggle-devtools"};

// core:window: the windows themselves.
constexpr std::string_view core_window_commands[] = {"activity_name", "available_monitors", "center",
    "close", "create", "current_monitor", "cursor_position", "destroy", "get_all_windows", "hide",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
    "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
    "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
    "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme",
    "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
// Holds readers only, plus internal-toggle-maximize. No set_ command is in it, and neither are
// close, create, destroy, show, hide or the other commands that change a window.
constexpr std::string_view core_window_default[] = {"allow-get-all-windows", "allow-scale-factor",
    "allow-inner-position", "allow-outer-position", "allow-inner-size", "allow-outer-size",
    "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized", "allow-is-focused",
    "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable",
    "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize"};

// deep-link: links of the URL scheme.
constexpr std::string_view deep_link_commands[] = {"get_current", "is_registered", "register",
    "unregister"};
// Only get_current is a default; register, unregister and is_registered are left out.
constexpr std::string_view deep_link_default[] = {"allow-get-current"};

// global-shortcut: system-wide keyboard shortcuts.
constexpr std::string_view global_shortcut_commands[] = {"is_registered", "register", "register_all",
    "unregister", "unregister_all"};

// notification: system notifications.
constexpr std::string_view notification_commands[] = {"batch", "cancel", "check_permissions",
    "create_channel", "delete_channel", "get_active", "get_pending", "is_permission_granted",
    "list_channels", "notify", "permission_state", "register_action_types", "register_listener",
    "remove_active", "remove_listener", "request_permission", "show"};
// All seventeen notification commands are in the default set.
constexpr std::string_view notification_default[] = {"allow-is-permission-granted",
    "allow-request-permission", "allow-notify", "allow-register-action-types", "allow-register-listener",
    "allow-remove-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
    "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
    "allow-create-channel", "allow-permission-state"};

// opener: opening URLs and paths, revealing an item in its folder.
constexpr std::string_view opener_commands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// open_path is left out. The third name is not built from a command; it is the exception
// permission that opener_exceptions supplies.
constexpr std::string_view opener_default[] = {"allow-open-url", "allow-reveal-item-in-dir",
    "allow-default-urls"};
// Holds function pointers, each building a Permission that is spelled out by hand rather than
// derived from a command name. The only entry here builds the default-URL scope.
constexpr Permission (*const opener_exceptions[])() = {opener_allow_default_urls};

// tolmerik-widget: the app's own widget plugin.
constexpr std::string_view tolmerik_widget_commands[] = {"link", "refresh", "status", "team", "unlink"};
// All five widget commands are in the default set.
constexpr std::string_view tolmerik_widget_default[] = {"allow-link", "allow-unlink", "allow-refresh",
    "allow-status", "allow-team"};

// updater: checking for, downloading and installing an update.
constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install", "install"};
// All four updater commands are in the default set.
constexpr std::string_view updater_default[] = {"allow-check", "allow-download", "allow-install",
    "allow-download-and-install"};

// Each row gives a catalogue key, its commands and its default-set names. Only opener adds
// exception builders as a fourth field. core has no commands of its own; its default set names
// other plugins' default sets. global-shortcut has commands but an empty default set.
constexpr PluginTable plugins[] = {
    {"autostart", autostart_commands, autostart_default},
    {"core", {}, core_default},
    {"core:app", core_app_commands, core_app_default},
    {"core:event", core_event_commands, core_event_default},
    {"core:image", core_image_commands, core_image_default},
    {"core:menu", core_menu_commands, core_menu_default},
    {"core:path", core_path_commands, core_path_default},
    {"core:resources", core_resources_commands, core_resources_default},
    {"core:tray", core_tray_commands, core_tray_default},
    {"core:webview", core_webview_commands, core_webview_default},
    {"core:window", core_window_commands, core_window_default},
    {"deep-link", deep_link_commands, deep_link_default},
    {"global-shortcut", global_shortcut_commands, {}},
    {"notification", notification_commands, notification_default},
    {"opener", opener_commands, opener_default, opener_exceptions},
    {"tolmerik-widget", tolmerik_widget_commands, tolmerik_widget_default},
    {"updater", updater_commands, updater_default},
};

}  // namespace

// Builds one manifest per row of plugins and hands the finished map to PermissionCatalogue.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue::Manifests manifests;
  for (const PluginTable& plugin : plugins) {
    // insert_or_assign would keep the later of two rows with the same key. The seventeen keys in
    // plugins are all distinct, so each row yields its own manifest.
    manifests.insert_or_assign(std::string(plugin.key), build_manifest(plugin));
  }
  return PermissionCatalogue(std::move(manifests));
}

}  // namespace host
