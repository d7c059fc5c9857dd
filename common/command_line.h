// Windows command lines: one argument written so that the C run time's parser (and
// CommandLineToArgvW) reads it back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Left as it is when it holds no space, tab, newline, vertical tab or quote and is not empty;
// otherwise quoted, with the backslashes before a quote (and before the closing quote) doubled.
std::u16string quote_command_line_argument(std::u16string_view argument);

}  // namespace common
