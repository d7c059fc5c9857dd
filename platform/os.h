// The name the shell gives the page for the operating system it runs on.
#pragma once

#include <string_view>

namespace platform {

// "windows" or "linux".
std::string_view os_name();

}  // namespace platform
