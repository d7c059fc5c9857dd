// Installing a downloaded and verified update, and the private folder the download goes to.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace platform {

// A new folder under the user's temporary folder that only this user may enter, named
// `prefix` followed by random characters.
common::Result<std::filesystem::path> make_private_folder(std::string_view prefix);

// Puts the update in place.
// Linux: the update is the new executable. It is copied beside `executable` under a temporary
//   name, flushed to disk, given the old file's permissions and renamed over `executable`; until
//   that rename succeeds the old file is untouched, and a failure removes the new one. The
//   downloaded file is no longer needed afterwards.
// Windows: the update is an installer, started in its passive mode (unattended, showing only
//   progress): an .msi through "msiexec /i <file> /passive", an .exe with the one argument
//   "/PASSIVE". `executable` is not used; the installer replaces it once this process has ended,
//   and it runs from the downloaded file, which must stay.
// Whether the update's file is still needed once install_update has returned.
enum class UpdateFile { no_longer_needed, still_in_use };
common::Result<UpdateFile> install_update(const std::filesystem::path& update, const std::filesystem::path& executable);

// After a successful install, hands over to the new version.
// Linux: the new `executable` replaces this process (same process id, no arguments, the same
//   environment); returns only when that failed, and this process then goes on unchanged.
// Windows: the installer is already running: returns at once, and the caller ends the process.
common::Status start_installed_update(const std::filesystem::path& executable);

}  // namespace platform
