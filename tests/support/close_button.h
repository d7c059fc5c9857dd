// Pressing a window's close button as a window manager reports it: the WM_DELETE_WINDOW message.
#pragma once

namespace testing_support {

// `window` is the X window's id; false when the message could not be sent.
bool press_close_button(unsigned long window);

}  // namespace testing_support
