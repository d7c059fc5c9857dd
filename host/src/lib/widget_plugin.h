// The widget plugin: it has no commands on this platform.
#pragma once

#include "common/result.h"
#include "shell/core/plugin.h"

namespace host {

// The widget plugin's setup: releases the plugin's handle and succeeds.
common::Status noop_plugin_setup(shell::App& app, shell::PluginHandle handle);

// "tolmerik-widget": no command handler, setup noop_plugin_setup, no page script.
shell::Plugin make_widget_plugin();

}  // namespace host
