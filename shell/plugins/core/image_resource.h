// Images the page holds by resource id, and image arguments of commands (an icon given as such an
// id, or as its pixels).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/core/context.h"
#include "shell/core/plugin.h"
#include "shell/plugins/core/resource_table.h"

namespace shell {

struct ImageResource final : Resource {
  explicit ImageResource(RgbaImage i) : image(std::move(i)) {}
  RgbaImage image;
};

// Which field of an image's JSON form is wrong, and why.
struct ImageFieldError {
  std::string field;
  std::string reason;
};

// {"rgba": [bytes], "width": w, "height": h} as an image.
common::Result<RgbaImage, ImageFieldError> image_from_json(const Json& value);

// The image under `key`: an image resource id or {"rgba", "width", "height"}; nothing when the
// argument is absent or null.
common::Result<std::shared_ptr<const RgbaImage>, Json> image_argument(const Invocation& call, std::string_view key);
// The same for a value given inside another argument; null means none. The error says what is
// wrong with the value.
common::Result<std::shared_ptr<const RgbaImage>> image_value(App& app, const Json& value);

}  // namespace shell
