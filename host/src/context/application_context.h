// Everything the host knows before its event loop starts, made once per run on the context
// thread and then moved whole into the application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/src/context/app_config.h"
#include "shell/core/authority.h"
#include "shell/core/context.h"
#include "shell/core/protocol.h"

namespace host {

struct ApplicationContext {
  AppConfig config;
  // The page files, reached through the page protocol that serves them.
  std::string page_protocol_name;
  shell::ProtocolHandler page_protocol;
  // Present when the executable's icon resource loads.
  std::optional<shell::RgbaImage> default_window_icon;
  // Absent in this build.
  std::optional<std::vector<std::uint8_t>> app_icon;
  // Absent: the page makes its tray icon at run time through commands.
  std::optional<shell::RgbaImage> tray_icon;
  // The package information (name, version, authors, description, package name) joins here.
  // Checks every page command; the shell holds it behind one lock from the build on.
  std::unique_ptr<shell::Authority> command_authority;
};

// What the shell takes over when the application is built.
shell::ShellContext into_shell_context(ApplicationContext&& context);

}  // namespace host
