// TEMPORARY stand-in for the window record reader (foundation branch); deleted on merge.
#include "shell/core/window_config.h"

namespace shell {

// Copies label, url, width, height, visible and title only when each has the expected JSON type,
// and silently skips any other type. Only a non-numeric width fails: {"width":"800"} is refused,
// while {"height":"600"} leaves the default height.
common::Result<WindowConfig> window_config_from_json(const Json& record) {
  WindowConfig config;
  if (record.contains("label") && record["label"].is_string()) config.label = record["label"];
  if (record.contains("url") && record["url"].is_string()) config.url.value = record["url"];
  if (record.contains("width") && record["width"].is_number()) config.width = record["width"];
  if (record.contains("height") && record["height"].is_number()) config.height = record["height"];
  if (record.contains("visible") && record["visible"].is_boolean()) config.visible = record["visible"];
  if (record.contains("title") && record["title"].is_string()) config.title = record["title"];
  if (record.contains("width") && !record["width"].is_number()) return common::fail("width: expected a number");
  return config;
}

}  // namespace shell
