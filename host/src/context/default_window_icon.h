// The default window icon: the executable's own icon resource as an RGBA image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/result.h"
#include "platform/icon.h"
#include "shell/core/context.h"

namespace host {

inline constexpr int kDefaultWindowIconResource = 32512;

// The pixels of a loaded icon as RGBA. Monochrome icons are refused. When every alpha byte of
// the colour bitmap is 0, the icon keeps its transparency in the mask: opaque where the mask is
// black, transparent elsewhere. Any other alpha is kept as it is.
common::Result<shell::RgbaImage> icon_to_rgba(platform::LoadedIcon& icon, std::uint32_t width, std::uint32_t height);

using IconLoader = std::function<common::Result<std::unique_ptr<platform::LoadedIcon>>(int id, int width, int height)>;

// Loads the default window icon at the standard icon size (a reported size below 1 counts as
// 32). Absent when anything fails; the failure is not reported.
std::optional<shell::RgbaImage> load_default_window_icon(platform::IconMetrics metrics, const IconLoader& load);

// The same with the system's metrics and the executable's resources.
std::optional<shell::RgbaImage> default_window_icon();

}  // namespace host
