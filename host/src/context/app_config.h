// The application's configuration: names and version, the one configured window, and the
// settings the plugins read. Constant data, rebuilt in memory at every start; nothing of it is
// read from a file or the registry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/core/json.h"
#include "shell/core/window_config.h"

namespace host {

// How the front end is built and served in development runs. The host itself loads its pages
// from the embedded files, never from the development address.
struct BuildSettings {
  std::string dev_url;
  std::string frontend_dist;
};

struct SecuritySettings {
  // No policy: page files are served without one.
  std::optional<std::string> csp;
};

struct AppSettings {
  std::vector<shell::WindowConfig> windows;
  SecuritySettings security;
};

// Packaging metadata, not read by the host at run time. The other packaging entries keep the
// shell's defaults.
struct PackagingSettings {
  std::vector<std::string> icon;
  std::string macos_minimum_system_version;
  std::string ios_minimum_system_version;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  BuildSettings build;
  AppSettings app;
  PackagingSettings bundle;
  // Plugin name -> the settings handed to that plugin when it initialises (objects keep their
  // keys sorted).
  shell::Json plugins = shell::Json::object();
};

// The configuration of this build.
AppConfig make_app_config();

}  // namespace host
