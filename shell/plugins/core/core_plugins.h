// The shell's own plugins, registered by every builder: "app", "event", "image", "menu",
// "path", "resources", "tray", "webview" and "window".
#pragma once

#include <vector>

#include "shell/core/plugin.h"

namespace shell {

// The version of this shell, as the page reads it.
inline constexpr std::string_view kShellVersion = "1.0.0";

Plugin make_app_plugin();
Plugin make_event_plugin();
Plugin make_image_plugin();
Plugin make_menu_plugin();
Plugin make_resources_plugin();
Plugin make_tray_plugin();
Plugin make_webview_plugin();
Plugin make_window_plugin();
// Every core plugin, in name order; paths are not carried out by this shell.
std::vector<Plugin> make_core_plugins();

}  // namespace shell
