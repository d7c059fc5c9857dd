// The deep-link plugin.
#pragma once

#include "shell/core/plugin.h"

namespace shell {

Plugin make_deep_link_plugin();

}  // namespace shell
