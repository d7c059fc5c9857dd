// System-wide shortcuts of the Win32 back-end: hot keys registered on a message-only window of
// the loop's thread.
#pragma once

#include <memory>

#include "shell/core/hotkey_service.h"

namespace shell {

// Made and used on the loop's thread.
std::unique_ptr<HotkeyService> make_win32_hotkeys();

}  // namespace shell
