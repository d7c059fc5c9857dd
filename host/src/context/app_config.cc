#include "host/src/context/app_config.h"

#include "host/src/context/app_package.h"
// kUpdateEndpoints, kUpdatePublicKey: the update feed, tried in this order (our own web host,
// then the latest release of the public releases repository), and the minisign public key
// updates are signed with, as the build sets them.
#include "host/update_settings.h"

namespace host {
namespace {

shell::WindowConfig main_window(const std::string& product_name) {
  shell::WindowConfig main;
  main.label = "main";
  main.create = true;
  main.url = {shell::WindowUrl::Kind::App, "index.html"};
  // Dropped files reach the page's own drag-and-drop handling.
  main.drag_drop_enabled = false;
  main.center = true;
  main.width = 1280;
  main.height = 800;
  main.min_width = 960;
  main.min_height = 600;
  main.title = product_name;
  return main;
}

shell::Json plugin_settings() {
  using shell::Json;
  return Json{
      {"deep-link",
       {{"desktop", {{"schemes", {"tolmerik"}}}},
        {"mobile", Json::array({{{"appLink", false}, {"host", "auth"}, {"scheme", {"tolmerik"}}}})}}},
      {"updater",
       {{"endpoints", kUpdateEndpoints},
        {"pubkey", kUpdatePublicKey},
        // The installer runs unattended, showing progress only.
        {"windows", {{"installMode", "passive"}}}}},
  };
}

}  // namespace

AppConfig make_app_config() {
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersionText);
  config.identifier = "com.tolmerik.tolmerik";
  config.build = {"http://localhost:1420", "../dist"};
  config.app.windows = {main_window(config.product_name)};
  config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  config.bundle.macos_minimum_system_version = "10.13";
  config.bundle.ios_minimum_system_version = "15.0";
  config.plugins = plugin_settings();
  return config;
}

}  // namespace host
