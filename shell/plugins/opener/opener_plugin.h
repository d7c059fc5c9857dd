// The opener plugin: opens URLs with the system's default handler, within the opener's global
// scope.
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
