/*
 * Turns the executable's own icon resource into an RGBA image for the windows.
 * load_default_window_icon settles the size, asks the loader for the icon and hands it to
 * icon_to_rgba. icon_to_rgba reads the colour pixels, rebuilds alpha from the mask when the colour
 * bitmap has none, and reorders each pixel's bytes. default_window_icon supplies the system's
 * metrics and loader, and every failure on the way ends as an absent icon.
 */
#include "host/src/context/default_window_icon.h"

#include <algorithm>
#include <utility>

namespace host {

common::Result<shell::RgbaImage> icon_to_rgba(platform::LoadedIcon& icon, std::uint32_t width, std::uint32_t height) {
  if (!icon.has_color()) return common::fail("monochrome icons are not supported");
  auto pixels = icon.read_color();
  if (!pixels) return common::fail(std::move(pixels).error());
  std::vector<std::uint8_t>& rgba = *pixels;

  bool any_alpha = false;
  // Alpha is every fourth byte from index 3; one non-zero byte is enough to keep the bitmap's own
  // transparency.
  for (std::size_t i = 3; i < rgba.size(); i += 4) any_alpha |= rgba[i] != 0;
  if (!any_alpha) {
    auto mask = icon.read_mask();
    if (!mask) return common::fail(std::move(mask).error());
    // Only pixels that both buffers cover are rewritten. The mask is read at four bytes a pixel
    // and its first byte decides, so a mask byte of 0 at pixel 2 sets rgba[11] to 0xFF.
    const std::size_t pixel_count = std::min(rgba.size(), mask->size()) / 4;
    for (std::size_t p = 0; p < pixel_count; ++p) rgba[p * 4 + 3] = (*mask)[p * 4] == 0 ? 0xFF : 0;
  }
  // Swaps the first and third byte of each pixel; the bound i + 3 < size skips a trailing partial
  // pixel.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return shell::RgbaImage{std::move(rgba), width, height};
}

std::optional<shell::RgbaImage> load_default_window_icon(platform::IconMetrics metrics, const IconLoader& load) {
  // For example, reported metrics of 0 by 48 load the icon at 32 by 48.
  const int width = metrics.width < 1 ? 32 : metrics.width;
  const int height = metrics.height < 1 ? 32 : metrics.height;
  auto icon = load(kDefaultWindowIconResource, width, height);
  if (!icon) return std::nullopt;
  // The loaded icon frees its bitmaps and itself when it goes out of scope, in every outcome.
  auto image = icon_to_rgba(**icon, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (!image) return std::nullopt;
  return std::move(*image);
}

std::optional<shell::RgbaImage> default_window_icon() {
  return load_default_window_icon(platform::standard_icon_size(), platform::load_own_icon);
}

}  // namespace host
