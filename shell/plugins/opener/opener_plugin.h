// The opener plugin: opens URLs with the system's default handler, within the opener's global
// scope (read once, on the first open_url, and kept for the run). Opening a path and showing an
// item in its folder are not carried out: they fail with the unsupported-command error.
#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"
#include "shell/core/plugin.h"

namespace shell {

using UrlOpener = std::function<common::Status(std::string_view url)>;

// `open` hands an admitted URL to the system; by default the platform's opener.
Plugin make_opener_plugin(UrlOpener open = {});

}  // namespace shell
