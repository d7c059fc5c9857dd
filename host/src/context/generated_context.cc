/*
 * Assembles the application context in a fixed order and returns it whole, or returns the package
 * error.
 */
#include "host/src/context/generated_context.h"

#include "host/src/acl/permission_catalogue.h"
#include "host/src/context/default_window_icon.h"

namespace host {

common::Result<ApplicationContext> generated_context(const EmbeddedFileTable& page_files) {
  AppConfig config = make_app_config();
  // A copy, so the caller keeps its own table.
  EmbeddedFileTable files = page_files;
  std::optional<shell::RgbaImage> icon = default_window_icon();
  auto package = make_app_package(config.product_name, config.version);
  // A version that fails to parse returns here, before the catalogue and the authority are built.
  if (!package) return common::fail(std::move(package).error());
  PermissionCatalogue catalogue = build_permission_catalogue();
  // Held by unique pointer, so the authority moves with the context and is never copied.
  auto authority = std::make_unique<CommandAuthority>(build_command_authority(std::move(catalogue)));

  return ApplicationContext{
      .config = std::move(config),
      .page_files = std::move(files),
      .default_window_icon = std::move(icon),
      .app_icon = std::nullopt,
      .tray_icon = std::nullopt,
      .package_info = std::move(*package),
      .command_authority = std::move(authority),
  };
}

}  // namespace host
