// The grants as constant data: one line per group of commands of one plugin that share the same
// entry list. An entry is an own-page grant to one window label, with no web-view pattern and no
// scope; "main main quick" means three such entries in that order (repeats are kept as listed).
#include "host/src/acl/grant_table.h"

#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

struct GrantLine {
  std::string_view plugin;    // as registered with the shell
  std::string_view labels;    // the window label of each entry, in entry order
  std::string_view commands;  // every command that gets exactly these entries
};

constexpr GrantLine kGrants[] = {
    {"app", "main quick",
     "bundle_type identifier name register_listener remove_listener shell_version "
     "supports_multiple_windows version"},
    {"app", "main", "default_window_icon"},
    {"autostart", "main", "disable enable is_enabled"},
    {"deep-link", "main", "get_current"},
    {"event", "main quick", "emit emit_to listen unlisten"},
    {"global-shortcut", "main", "is_registered register unregister"},
    {"image", "main quick", "from_bytes from_path new rgba size"},
    {"menu", "main main quick",
     "append create_default get insert is_checked is_enabled items new popup prepend "
     "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
     "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
     "set_text text"},
    {"notification", "main",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active remove_listener request_permission show"},
    {"opener", "main", "open_url reveal_item_in_dir"},
    {"path", "main quick", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "main quick", "close"},
    {"tray", "main main quick",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
     "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip "
     "set_visible"},
    {"updater", "main", "check download download_and_install install"},
    {"tolmerik-widget", "main", "link refresh status team unlink"},
    {"webview", "main", "create_webview_window"},
    {"webview", "main quick", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", "main quick",
     "activity_name available_monitors cursor_position get_all_windows hide inner_position "
     "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable monitor_from_point outer_size primary_monitor scene_identifier "
     "set_focus set_position set_size show theme title"},
    {"window", "main quick quick", "current_monitor inner_size outer_position scale_factor"},
    {"window", "main main quick", "is_visible"},
    {"window", "main", "destroy set_badge_count unminimize"},
    {"window", "quick", "set_resizable start_dragging"},
};

// The URLs the opener may open, in order: its only global scope.
constexpr std::string_view kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Calls `f` with each space-separated word of `text`.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    if (space != 0) f(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
}

// The labels are constants of this build and always compile; a failure is a broken build.
common::GlobPattern compile_label(std::string_view label) {
  auto pattern = common::GlobPattern::compile(label);
  if (!pattern) {
    std::fprintf(stderr, "window label pattern %.*s does not compile: %s\n", static_cast<int>(label.size()),
                 label.data(), pattern.error().message.c_str());
    std::abort();
  }
  return std::move(*pattern);
}

}  // namespace

common::Result<PageContext> PageContext::remote(std::string_view url_pattern) {
  auto pattern = common::GlobPattern::compile(url_pattern);
  if (!pattern) return common::fail(std::move(pattern).error());
  PageContext context;
  context.url_pattern_ = std::move(*pattern);
  return context;
}

GrantTable build_grant_table() {
  GrantTable table;
  for (const GrantLine& line : kGrants) {
    for_each_word(line.commands, [&](std::string_view command) {
      std::string key = "plugin:";
      key.append(line.plugin).append("|").append(command);
      std::vector<GrantEntry> entries;
      for_each_word(line.labels, [&](std::string_view label) {
        GrantEntry entry;
        entry.windows.push_back(compile_label(label));
        entries.push_back(std::move(entry));
      });
      table.allowed.insert_or_assign(std::move(key), std::move(entries));
    });
  }

  GrantScope opener;
  for (std::string_view url : kOpenerUrls) opener.allowed.emplace_back(ScopeValue::Map{{"url", std::string(url)}});
  table.global_scopes.insert_or_assign("opener", std::move(opener));
  return table;
}

}  // namespace host
