// The texts of a desktop entry and of mimeapps.list, written the way freedesktop.org's desktop-entry
// and MIME-applications rules want them.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// `path` as the program of an Exec line: always quoted, with the quoting rule's escapes and "%"
// doubled, then the string escapes of the file itself on top (so a backslash becomes four).
// Refused when it is not UTF-8 or holds a control character other than newline, tab and return.
common::Result<std::string> desktop_exec_program(std::string_view path);

// mimeapps.list with `mime` defaulting to `desktop_id`: the key is set in place (its duplicates
// dropped) or added to the first [Default Applications] group, which is made when missing. Every
// other line stays as it was.
std::string with_default_handler(std::string_view list, std::string_view mime, std::string_view desktop_id);

}  // namespace platform
