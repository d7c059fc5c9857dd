// Icons compiled into the executable itself: a resource section on Windows; on Linux a table of
// the same icon files that the executable links (see cmake/IconResources.cmake).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/result.h"

namespace platform {

struct IconMetrics {
  int width = 0;
  int height = 0;
};

// The system's standard icon size, as the system reports it (it may report less than 1).
IconMetrics standard_icon_size();

// One icon loaded at a given size. Destroying it frees the icon and both of its bitmaps.
class LoadedIcon {
 public:
  virtual ~LoadedIcon() = default;
  // False for a monochrome icon, which has a mask but no colour bitmap.
  virtual bool has_color() const = 0;
  // The colour or the mask bitmap read as 32-bit pixels (blue, green, red, alpha), top row
  // first, width * height * 4 bytes; an error when the read does not deliver every row.
  virtual common::Result<std::vector<std::uint8_t>> read_color() = 0;
  virtual common::Result<std::vector<std::uint8_t>> read_mask() = 0;
};

// Loads icon resource `resource_id` of the running executable at `width` by `height`.
common::Result<std::unique_ptr<LoadedIcon>> load_own_icon(int resource_id, int width, int height);

}  // namespace platform
