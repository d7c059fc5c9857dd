// Asks a top-level X window to close as a window manager's close button does: the window-manager
// protocol's WM_DELETE_WINDOW message, sent to the window's client.
#pragma once

#include <string>

namespace testing_support {

// `window` is the decimal X window id (as xdotool prints it). False when nothing could be sent.
bool request_close(const std::string& window);

}  // namespace testing_support
