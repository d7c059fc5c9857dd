// How a downloaded Windows installer is started in its passive mode (unattended, showing only
// progress).
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace platform {

struct InstallerCommand {
  std::u16string program;
  std::u16string parameters;  // one command-line text, each argument quoted as needed
};

// An .msi (any case) goes to "<system folder>\msiexec.exe" with "/i <file> /passive"; an .exe
// is started itself with "/PASSIVE". Any other file is refused.
common::Result<InstallerCommand> installer_command(const std::filesystem::path& update,
                                                   const std::filesystem::path& system_folder);

}  // namespace platform
