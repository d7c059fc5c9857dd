#include "host/src/context/generated_context.h"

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

// Until the grant table is linked in, no page command is granted.
class RefuseAllAuthority final : public shell::Authority {
 public:
  bool checks_app_commands() const override { return false; }
  common::Result<shell::AcceptedGrants, shell::Json> resolve(std::string_view command,
                                                             const shell::CallSite&) override {
    return common::fail(shell::Json("Command " + std::string(command) + " not allowed by ACL"));
  }
  common::Result<shell::ScopeLists> command_scope(const shell::AcceptedGrants&) override { return shell::ScopeLists{}; }
  common::Result<shell::ScopeLists> global_scope(std::string_view) override { return shell::ScopeLists{}; }
};

}  // namespace

common::Result<ApplicationContext> generated_context() {
  AppConfig config = make_app_config();
  std::optional<shell::RgbaImage> icon = default_window_icon();

  ApplicationContext context;
  context.config = std::move(config);
  context.page_protocol_name = kPageProtocolName;
  context.page_protocol = no_page_files;
  context.default_window_icon = std::move(icon);
  context.command_authority = std::make_unique<RefuseAllAuthority>();
  return context;
}

}  // namespace host
