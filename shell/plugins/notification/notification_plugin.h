// The notification plugin: desktop notifications for the page, and its page script that
// replaces the page's Notification.
#pragma once

#include "shell/core/plugin.h"

namespace shell {

// The page script with the platform flag written in: set, the page's permission is "granted"
// from the start without asking the host.
std::string notification_page_script(bool platform_grants);

// Desktop notifications on Windows and on the Linux desktops need no permission, so the flag is
// set on both.
Plugin make_notification_plugin();

}  // namespace shell
