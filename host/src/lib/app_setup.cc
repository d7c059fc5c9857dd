/*
 * Holds the hidden-start check and the setup step, which hides `main` and registers the desktop
 * deep-link schemes.
 */
#include "host/src/lib/app_setup.h"

#include "shell/plugins/deep_link/deep_link_plugin.h"

namespace host {

bool started_hidden(const std::vector<platform::Argument>& args) {
  for (const platform::Argument& arg : args)
    if (arg.valid && arg.text == "--hidden") return true;
  return false;
}

common::Status app_setup(shell::App& app) {
  // The hide result is dropped, and a missing `main` is passed over.
  if (started_hidden(platform::process_arguments()))
    if (shell::Window* main = app.get_webview_window("main")) (void)main->hide();

  const auto* deep_link = app.try_state<shell::DeepLinkState>();
  // Without the plugin's state or its settings there is nothing to register.
  if (!deep_link || !deep_link->has_settings()) return common::ok();
  // Each scheme registers under the app's identifier and product name; the first failure stops the
  // loop, but the step still returns ok.
  for (const std::string& scheme : deep_link->desktop_schemes())
    if (!deep_link->register_scheme(scheme, app.context().identifier, app.context().product_name)) break;
  return common::ok();
}

}  // namespace host
