// The application builder: the shell's defaults, plugin registration and the setup step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/core/app.h"

namespace shell {

// The reserved command a page uses to fetch a channel message too large to deliver inline.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

class Builder {
 public:
  // A fresh builder with the shell's defaults: a new invoke key (16 random bytes in Z85), the
  // bridge initialisation script filled in for this run, no command handler of the
  // application's own and a setup step that does nothing.
  static Builder with_defaults();

  // Registers a plugin; a second registration under the same name replaces the first.
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupStep step);
  // The back-end to run on; without one, the linked default back-end.
  Builder& backend(std::unique_ptr<Backend> backend);

  // Builds the application, initialising the plugins one by one in registration order, each with
  // its entry of the plugin settings. The first plugin that fails stops the build.
  // The builder is spent afterwards.
  common::Result<std::unique_ptr<App>> build(ShellContext context);

  const std::string& invoke_key() const { return invoke_key_; }
  const std::string& init_script() const { return init_script_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }

 private:
  Builder() = default;
  std::string invoke_key_;
  std::string init_script_;
  std::vector<Plugin> plugins_;
  SetupStep setup_;
  std::unique_ptr<Backend> backend_;
};

// The bridge initialisation script with the platform name, the channel-fetch command and the
// invoke key written in as JSON strings.
std::string bridge_init_script(std::string_view platform_name, std::string_view invoke_key);
// A new invoke key: 16 bytes from the system's random source, 20 characters of Z85.
std::string make_invoke_key();

}  // namespace shell
