// System-wide shortcuts of the GTK back-end (X11 only).
#pragma once

#include <memory>

#include "shell/core/hotkey_service.h"

namespace shell {

// Used on the loop's thread once GTK is initialised.
std::unique_ptr<HotkeyService> make_gtk_hotkeys();

}  // namespace shell
