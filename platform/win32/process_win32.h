// Process facts in the system's own UTF-16 form, for Windows code that hands them back to it.
#pragma once

#include <string>

namespace platform {

// Full path of the executable that started the process, exactly as the system gives it; empty
// when it cannot be read.
std::u16string executable_path_utf16();

}  // namespace platform
