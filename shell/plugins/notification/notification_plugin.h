// The notification plugin.
#pragma once

#include "shell/core/plugin.h"

namespace shell {

Plugin make_notification_plugin();

}  // namespace shell
