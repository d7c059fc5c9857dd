// Files in the user's own folders, shared by the Linux services that keep desktop entries (URL
// scheme handler, start at login).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// A base directory of the XDG base-directory scheme: the variable when it holds an absolute path,
// else the fallback under the home directory; empty when there is no home directory.
std::string base_directory(const char* variable, const char* under_home);

// mkdir -p; new folders are private to the user, as the base-directory scheme asks.
common::Status make_directories(const std::string& path);

// Writes through a temporary file and a rename, so a reader never sees half a file. A symbolic
// link (a managed dotfile) is followed, not replaced.
common::Status write_file(const std::string& path, std::string_view content);

// The file's content; empty when there is no such file.
common::Result<std::string> read_file_if_any(const std::string& path);

}  // namespace platform
