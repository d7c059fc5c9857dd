// Linux has no resource section: the executable links its icon files as a table, and this file
// reads the entry of the requested size from an .ico the way the system reads one on Windows.
#include "platform/icon.h"

#include <cstring>
#include <span>

#include "platform/posix/icon_resources.h"

namespace platform {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t le(Bytes b, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = v << 8 | b[at + i];
  return v;
}

class IcoIcon final : public LoadedIcon {
 public:
  IcoIcon(bool has_color, std::vector<std::uint8_t> color, std::vector<std::uint8_t> mask)
      : has_color_(has_color), color_(std::move(color)), mask_(std::move(mask)) {}
  bool has_color() const override { return has_color_; }
  common::Result<std::vector<std::uint8_t>> read_color() override {
    if (!has_color_) return common::fail("the icon has no colour bitmap");
    return color_;
  }
  common::Result<std::vector<std::uint8_t>> read_mask() override { return mask_; }

 private:
  bool has_color_;
  std::vector<std::uint8_t> color_;
  std::vector<std::uint8_t> mask_;
};

// One image of an .ico: a BITMAPINFOHEADER, the colour table, the colour pixels and the 1-bit
// AND mask, rows bottom-up and each padded to 4 bytes. Read into top-down 32-bit pixels; mask
// bits become black (0) or white (0xFF) pixels, as the system gives a 1-bit bitmap read that way.
common::Result<std::unique_ptr<LoadedIcon>> read_image(Bytes image, int width, int height) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (image.size() >= 4 && std::memcmp(image.data(), kPng, 4) == 0)
    return common::fail("PNG-compressed icon images are not supported");
  if (image.size() < 40) return common::fail("icon image too short");
  const std::uint32_t header_size = le(image, 0, 4);
  const auto bitmap_width = static_cast<std::int32_t>(le(image, 4, 4));
  const auto bitmap_height = static_cast<std::int32_t>(le(image, 8, 4));
  const std::uint32_t bit_count = le(image, 14, 2);
  const std::uint32_t compression = le(image, 16, 4);
  const std::uint32_t colours_used = le(image, 32, 4);
  if (header_size < 40 || bitmap_width != width || bitmap_height != 2 * height)
    return common::fail("icon image does not match its directory entry");
  if (compression != 0) return common::fail("compressed icon images are not supported");
  if (bit_count != 1 && bit_count != 32) return common::fail("only 1-bit and 32-bit icon images are supported");

  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const std::size_t palette = bit_count == 1 ? (colours_used ? colours_used : 2) : 0;
  const std::size_t colour_stride = (w * bit_count + 31) / 32 * 4;
  const std::size_t mask_stride = (w + 31) / 32 * 4;
  const std::size_t colour_at = header_size + palette * 4;
  const std::size_t mask_at = colour_at + colour_stride * h;
  if (palette > 256 || image.size() < mask_at + mask_stride * h) return common::fail("icon image truncated");

  std::vector<std::uint8_t> mask(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t row = mask_at + (h - 1 - y) * mask_stride;
    for (std::size_t x = 0; x < w; ++x) {
      const bool set = (image[row + x / 8] >> (7 - x % 8)) & 1;
      std::memset(&mask[(y * w + x) * 4], set ? 0xFF : 0, 3);
    }
  }
  // A 1-bit image is a monochrome icon: only a mask, no colour bitmap.
  if (bit_count == 1) return std::unique_ptr<LoadedIcon>(new IcoIcon(false, {}, std::move(mask)));
  std::vector<std::uint8_t> colour(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    std::memcpy(&colour[y * w * 4], &image[colour_at + (h - 1 - y) * colour_stride], w * 4);
  return std::unique_ptr<LoadedIcon>(new IcoIcon(true, std::move(colour), std::move(mask)));
}

// Picks the image of exactly the requested size from an .ico file.
common::Result<std::unique_ptr<LoadedIcon>> read_ico(Bytes ico, int width, int height) {
  if (ico.size() < 6 || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1) return common::fail("not an icon file");
  const std::size_t count = le(ico, 4, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    if (ico.size() < entry + 16) return common::fail("icon directory truncated");
    const int entry_width = ico[entry] ? ico[entry] : 256;
    const int entry_height = ico[entry + 1] ? ico[entry + 1] : 256;
    if (entry_width != width || entry_height != height) continue;
    const std::size_t size = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
    if (offset > ico.size() || size > ico.size() - offset) return common::fail("icon image outside the file");
    return read_image(ico.subspan(offset, size), width, height);
  }
  return common::fail("no icon image of " + std::to_string(width) + "x" + std::to_string(height));
}

}  // namespace

// Linux reports no standard icon size; the one Windows uses at normal scale.
IconMetrics standard_icon_size() { return {32, 32}; }

common::Result<std::unique_ptr<LoadedIcon>> load_own_icon(int resource_id, int width, int height) {
  if (width < 1 || height < 1 || width > 256 || height > 256) return common::fail("unsupported icon size");
  for (const IconResource& resource : icon_resources())
    if (resource.id == resource_id) return read_ico(resource.ico, width, height);
  return common::fail("the executable has no icon resource " + std::to_string(resource_id));
}

}  // namespace platform
