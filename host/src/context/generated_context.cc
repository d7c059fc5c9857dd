#include "host/src/context/generated_context.h"

#include "host/src/acl/command_authority.h"
#include "host/src/acl/permission_catalogue.h"
#include "host/src/context/default_window_icon.h"

namespace host {
namespace {

// Until the page files are linked in, the page protocol finds nothing.
constexpr const char* kPageProtocolName = "tolmerik-page";

shell::ProtocolResponse no_page_files(const shell::ProtocolRequest&) {
  shell::ProtocolResponse response;
  response.status = 500;
  response.headers = {{"Content-Type", "text/plain"}};
  static constexpr std::string_view kBody = "asset not found: index.html";
  response.body.assign(kBody.begin(), kBody.end());
  return response;
}

}  // namespace

common::Result<ApplicationContext> generated_context() {
  AppConfig config = make_app_config();
  std::optional<shell::RgbaImage> icon = default_window_icon();
  // The catalogue, then the grants with the opener's global scope.
  auto authority = std::make_unique<CommandAuthority>(build_command_authority(build_permission_catalogue()));

  ApplicationContext context;
  context.config = std::move(config);
  context.page_protocol_name = kPageProtocolName;
  context.page_protocol = no_page_files;
  context.default_window_icon = std::move(icon);
  context.command_authority = std::move(authority);
  return context;
}

}  // namespace host
