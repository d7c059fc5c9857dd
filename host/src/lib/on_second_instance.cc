/*
 * Hands a later process's arguments to the deep-link plugin when its state exists, then brings
 * `main` forward; the working directory goes unused.
 */
#include "host/src/lib/on_second_instance.h"

#include "shell/plugins/deep_link/deep_link_plugin.h"

namespace host {

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string /*cwd*/) {
  if (auto* deep_link = app.try_state<shell::DeepLinkState>()) shell::forward_deep_link(app, *deep_link, args);
  if (shell::Window* main = app.get_webview_window("main")) {
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
  }
}

}  // namespace host
