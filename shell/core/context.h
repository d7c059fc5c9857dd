// What the application takes over from its host when it is built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/authority.h"
#include "shell/core/json.h"
#include "shell/core/protocol.h"
#include "shell/core/window_config.h"

namespace shell {

// An RGBA image: 4 bytes per pixel (red, green, blue, alpha), rows top-down.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const RgbaImage&) const = default;
};

struct ShellContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  Json plugin_settings = Json::object();  // plugin name -> its settings
  std::optional<RgbaImage> default_window_icon;
  std::string protocol_name;               // the page protocol serving the application's files
  ProtocolHandler protocol;
  std::unique_ptr<Authority> authority;
};

}  // namespace shell
