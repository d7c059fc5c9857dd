// run_app: the host's start-up. A builder with the shell's defaults, the plugins in their fixed
// order with the setup step, the application context made on its own thread, the build, and the
// event loop for the rest of the process's life.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/src/context/application_context.h"
#include "host/src/lib/app_setup.h"
#include "host/src/lib/on_second_instance.h"
#include "host/src/lib/widget_plugin.h"
#include "shell/core/builder.h"
#include "shell/plugins/autostart/autostart_plugin.h"
#include "shell/plugins/deep_link/deep_link_plugin.h"
#include "shell/plugins/global_shortcut/global_shortcut_plugin.h"
#include "shell/plugins/notification/notification_plugin.h"
#include "shell/plugins/opener/opener_plugin.h"
#include "shell/plugins/single_instance/single_instance_plugin.h"
#include "shell/plugins/updater/updater_plugin.h"

namespace host {

inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadDescription = "Tolmerik shell: creating the generated context";
// Every start-up failure ends the process with this code.
inline constexpr int kStartFailureExitCode = 101;

// The plugins in their order, with the setup step stored between deep-link and updater. The
// single-instance check is first, so a second process hands over before anything else starts.
// Written for any builder with plugin() and setup(), so the order can be read back.
template <class Builder>
void register_plugins(Builder& builder) {
  builder.plugin(shell::make_single_instance_plugin(on_second_instance));
  builder.plugin(shell::make_notification_plugin());
  builder.plugin(shell::make_opener_plugin());
  builder.plugin(make_widget_plugin());
  builder.plugin(shell::make_deep_link_plugin());
  builder.setup(app_setup);
  builder.plugin(shell::make_updater_plugin());
  builder.plugin(shell::make_global_shortcut_plugin());
  // No application name: the start-at-login entry is named after the product.
  builder.plugin(shell::make_autostart_plugin({"--hidden"}));
}

// The shell's default builder with the host's plugins and setup step.
shell::Builder make_builder();

// The context thread's one work item: the page files' table in, the context out.
common::Result<ApplicationContext> context_creation_thread(const EmbeddedFileTable& page_files);

using ContextWork = std::function<common::Result<ApplicationContext>()>;

// Runs `work` on the context thread (8 MiB of stack, a description naming the shell) while the
// calling thread waits. Ends the process when the thread cannot start, or when it fails or
// yields no context.
ApplicationContext create_context(const ContextWork& work);

// Makes the context with `work`, builds the application from `builder` and runs its event loop;
// returns the loop's exit code. Ends the process when the build fails.
int run_application(shell::Builder builder, const ContextWork& work);

// The host's main function: the whole start-up, then the event loop. Does not return; the
// process ends with the loop's exit code.
[[noreturn]] void run_app();

}  // namespace host
