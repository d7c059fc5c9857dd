/*
 * Picks the program and passive-mode parameters for a downloaded installer from its file
 * extension. The extension is compared after lowering ASCII letters only, so ".MSI" and ".Msi"
 * both count as .msi.
 */
#include "platform/win32/installer_command.h"

#include "common/command_line.h"
#include "common/utf.h"

namespace platform {

common::Result<InstallerCommand> installer_command(const std::filesystem::path& update,
                                                   const std::filesystem::path& system_folder) {
  std::u16string extension = update.extension().u16string();
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  const std::u16string file = update.u16string();
  if (extension == u".msi")
    return InstallerCommand{(system_folder / "msiexec.exe").u16string(),
                            u"/i " + common::quote_command_line_argument(file) + u" /passive"};
  if (extension == u".exe") return InstallerCommand{file, u"/PASSIVE"};
  return common::fail("the update is neither an .msi nor an .exe installer: " +
                      common::utf16_to_utf8(update.filename().u16string()));
}

}  // namespace platform
