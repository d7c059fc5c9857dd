// The system's own text for a Win32 error code.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

std::string system_error_text(DWORD code);

}  // namespace platform
