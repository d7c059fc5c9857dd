// Everything the host knows before its event loop starts, made once per run on the context
// thread and then moved whole into the application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/src/acl/command_authority.h"
#include "host/src/assets/embedded_file_table.h"
#include "host/src/context/app_config.h"
#include "host/src/context/app_package.h"
#include "shell/core/context.h"

namespace host {

struct ApplicationContext {
  AppConfig config;
  // The page's files, served to both windows by the page protocol.
  EmbeddedFileTable page_files;
  // Present when the executable's icon resource loads.
  std::optional<shell::RgbaImage> default_window_icon;
  // Absent in this build.
  std::optional<std::vector<std::uint8_t>> app_icon;
  // Absent: the page makes its tray icon at run time through commands.
  std::optional<shell::RgbaImage> tray_icon;
  AppPackage package_info;
  // Checks every page command; the shell holds it behind one lock from the build on.
  std::unique_ptr<CommandAuthority> command_authority;
};

// What the shell takes over when the application is built.
shell::ShellContext into_shell_context(ApplicationContext&& context);

}  // namespace host
