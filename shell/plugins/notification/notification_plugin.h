// The notification plugin: desktop notifications for the page, and its page script that
// replaces the page's Notification.
#pragma once

#include "shell/core/plugin.h"

namespace shell {

// The page script. Desktop notifications on Windows and on the Linux desktops need no
// permission, so the page's permission is "granted" from the start without asking the host.
std::string notification_page_script();

Plugin make_notification_plugin();

}  // namespace shell
