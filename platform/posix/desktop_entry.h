// The texts of a desktop entry and of mimeapps.list, written the way freedesktop.org's desktop-entry
// and MIME-applications rules want them.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// One argument of an Exec line (the program is the first): quoted only when it holds a character
// that the quoting rule reserves (or is empty), since some readers (xdg-open without a desktop
// environment) take the program's word as it stands; "%" doubled; then the string escapes of the
// file itself on top (so a backslash becomes four). Refused when it is not UTF-8 or holds a
// control character other than newline, tab and return.
common::Result<std::string> desktop_exec_argument(std::string_view argument);

// A string value (Name=, Comment=) on one line, with the file's string escapes.
std::string desktop_string_value(std::string_view text);

// mimeapps.list with `mime` defaulting to `desktop_id`: the key is set in place (its duplicates
// dropped) or added to the first [Default Applications] group, which is made when missing. Every
// other line stays as it was.
std::string with_default_handler(std::string_view list, std::string_view mime, std::string_view desktop_id);

}  // namespace platform
