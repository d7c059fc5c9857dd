/*
 * Converts an application context into the shell's context by moving its fields across. It also
 * installs the page protocol under kAppProtocolName, with a handler over the context's page files.
 */
#include "host/src/context/application_context.h"

#include "host/src/assets/app_protocol.h"

namespace host {

// The moved fields of `context` cannot be relied on afterwards; callers pass a context they no
// longer need.
shell::ShellContext into_shell_context(ApplicationContext&& context) {
  shell::ShellContext out;
  out.identifier = std::move(context.config.identifier);
  out.product_name = std::move(context.package_info.name);
  out.version = std::move(context.config.version);
  out.windows = std::move(context.config.app.windows);
  out.plugin_settings = std::move(context.config.plugins);
  out.default_window_icon = std::move(context.default_window_icon);
  out.protocol_name = std::string(kAppProtocolName);
  out.protocol = app_protocol_handler(context.page_files);
  out.authority = std::move(context.command_authority);
  return out;
}

}  // namespace host
