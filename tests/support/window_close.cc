/*
 * Opens its own display connection and sends the window a WM_PROTOCOLS ClientMessage whose first
 * datum is the WM_DELETE_WINDOW atom; returns whether XSendEvent accepted it.
 */
#include "tests/support/window_close.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace testing_support {

bool request_close(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  // Flushes the event to the server before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace testing_support
