/*
 * Turns the image arguments of commands into shared RgbaImage values, accepting either the id of
 * an ImageResource in the app's resource table or an inline {rgba, width, height} object.
 * image_argument reads one named argument and passes it to image_value. image_value chooses by
 * JSON type and calls image_from_json for objects. image_from_json checks every field and every
 * byte before building the image. Its errors name the bad field, and image_argument rewraps
 * image_value's text as an invalid-arguments error under the argument's key.
 */
#include "shell/plugins/core/image_resource.h"

#include <limits>

#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"

namespace shell {
namespace {

// Far beyond any icon or picture a page hands the host, yet small enough that the byte count of
// the largest image fits any size type.
constexpr std::uint64_t kMaxImageSide = 16384;
constexpr std::string_view kImageSideBound = "expected a whole number of at most 16384 pixels";

}  // namespace

common::Result<RgbaImage, ImageFieldError> image_from_json(const Json& value) {
  const auto field = [&](const char* key) -> const Json* {
    // Returns null both for a missing key and for a non-object value, so any non-object input
    // fails at the "rgba" check first.
    const auto it = value.is_object() ? value.find(key) : value.end();
    return value.is_object() && it != value.end() ? &*it : nullptr;
  };
  const Json* rgba = field("rgba");
  const Json* width = field("width");
  const Json* height = field("height");
  const ImageFieldError bytes{"rgba", "expected an array of bytes"};
  if (!rgba || !rgba->is_array()) return common::fail(bytes);
  if (!width || !width->is_number_unsigned()) return common::fail(ImageFieldError{"width", "expected a whole number"});
  if (!height || !height->is_number_unsigned())
    return common::fail(ImageFieldError{"height", "expected a whole number"});
  // Each side is bounded first, so that the byte count below cannot wrap around.
  const auto w = width->get<std::uint64_t>(), h = height->get<std::uint64_t>();
  if (w > kMaxImageSide) return common::fail(ImageFieldError{"width", std::string(kImageSideBound)});
  if (h > kMaxImageSide) return common::fail(ImageFieldError{"height", std::string(kImageSideBound)});
  // Example: width 2 and height 3 need exactly 24 bytes; at the 16384 bound the product is
  // 1,073,741,824. A zero side with an empty rgba array also satisfies this check.
  if (w * h * 4 != rgba->size()) return common::fail(ImageFieldError{"rgba", "expected width x height x 4 bytes"});
  RgbaImage image;
  // These casts cannot truncate, since both sides are at most 16384.
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.rgba.reserve(rgba->size());
  for (const Json& byte : *rgba) {
    // The range check comes before get<std::uint8_t>, so the narrowing never drops bits; a bad
    // byte reports the same error as a non-array rgba.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return common::fail(bytes);
    image.rgba.push_back(byte.get<std::uint8_t>());
  }
  return image;
}

common::Result<std::shared_ptr<const RgbaImage>, Json> image_argument(const Invocation& call, std::string_view key) {
  const Json* value = argument(call, key);
  // An absent argument is a success carrying an empty pointer, not an error.
  if (!value) return std::shared_ptr<const RgbaImage>();
  auto image = image_value(call.app, *value);
  if (!image) return common::fail(invalid_args(call, key, image.error().message).error());
  return *std::move(image);
}

common::Result<std::shared_ptr<const RgbaImage>> image_value(App& app, const Json& value) {
  using Image = std::shared_ptr<const RgbaImage>;
  if (value.is_null()) return Image();
  // Only integers from 0 through the largest uint32 are taken as resource ids; a negative or
  // larger number falls through to the object check and fails there.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    const auto rid = value.get<std::uint32_t>();
    auto image = resource_table(app).get<ImageResource>(rid);
    if (!image) return common::fail("resource id " + std::to_string(rid) + " is invalid");
    // The resource's pixels are copied into a fresh shared image, so the result does not share
    // storage with the table entry.
    return Image(std::make_shared<const RgbaImage>(image->image));
  }
  if (!value.is_object()) return common::fail(std::string("expected an image resource id or {rgba, width, height}"));
  auto image = image_from_json(value);
  if (!image) return common::fail(image.error().field + ": " + image.error().reason);
  return Image(std::make_shared<const RgbaImage>(*std::move(image)));
}

}  // namespace shell
