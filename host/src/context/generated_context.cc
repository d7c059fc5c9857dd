#include "host/src/context/generated_context.h"

#include "host/src/acl/command_authority.h"
#include "host/src/acl/permission_catalogue.h"
#include "host/src/assets/app_protocol.h"
#include "host/src/assets/embedded_file_table.h"
#include "host/src/context/default_window_icon.h"

namespace host {

// Generated from the page's build output when the host is built.
EmbeddedFileTable embedded_page_files();

common::Result<ApplicationContext> generated_context() {
  AppConfig config = make_app_config();
  EmbeddedFileTable files = embedded_page_files();
  std::optional<shell::RgbaImage> icon = default_window_icon();

  ApplicationContext context;
  context.config = std::move(config);
  context.page_protocol_name = std::string(kAppProtocolName);
  context.page_protocol = app_protocol_handler(files);
  context.default_window_icon = std::move(icon);
  context.command_authority = std::make_unique<CommandAuthority>(build_command_authority(build_permission_catalogue()));
  return context;
}

}  // namespace host
