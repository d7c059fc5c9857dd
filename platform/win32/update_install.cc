/*
 * Makes a folder with an unused random name in the user's temporary folder, and starts an update
 * installer through the Windows shell so that it can ask for elevation. install_update builds the
 * program and parameters with installer_command from the update and the system folder. It starts
 * them without waiting for the installer to end, and reports the update file as still in use.
 * start_installed_update has nothing left to do on this platform.
 */
#include "platform/update_install.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include "common/utf.h"
#include "platform/random.h"
#include "platform/win32/installer_command.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

std::filesystem::path system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  // A return of 0 means the call failed. A value of MAX_PATH or more is the size the path needs,
  // so the buffer was too small. Both cases fall back to the usual folder.
  if (length == 0 || length >= MAX_PATH) return std::filesystem::path(L"C:\\Windows\\System32");
  return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace

common::Result<std::filesystem::path> make_private_folder(std::string_view prefix) {
  // The user's temporary folder is already closed to other users.
  wchar_t base[MAX_PATH + 1];
  // GetTempPathW counts the path without its closing NUL. A value above MAX_PATH is the size it
  // would need, so the buffer of MAX_PATH + 1 was too small.
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH)
    return common::fail("cannot find the temporary folder: " + system_error_text(GetLastError()));
  // Each try appends 16 hex digits from 8 random bytes to the prefix. A clash is therefore rare,
  // but it is retried up to 16 times.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint8_t random[8];
    fill_random(random);
    std::string name(prefix);
    for (std::uint8_t byte : random) {
      static constexpr char kHex[] = "0123456789abcdef";
      // High half first: byte 0x3c gives '3' (0x3c >> 4 = 3), then 'c' (0x3c & 15 = 12).
      name += kHex[byte >> 4];
      name += kHex[byte & 15];
    }
    const std::filesystem::path folder =
        std::filesystem::path(std::wstring(base, length)) / common::utf8_to_utf16(name);
    // A taken name fails with ERROR_ALREADY_EXISTS and leads to another try. Any other failure
    // ends the search at once.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return common::fail("cannot make a temporary folder: " + system_error_text(GetLastError()));
  }
  return common::fail("cannot make a temporary folder: every name tried is taken");
}

common::Result<UpdateFile> install_update(const std::filesystem::path& update, const std::filesystem::path&) {
  const auto command = installer_command(update, system_folder());
  if (!command) return common::fail(command.error());
  // ShellExecuteEx (unlike CreateProcess) shows the elevation prompt an installer may ask for;
  // it wants COM on the calling thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC makes ShellExecuteExW finish launching before it returns. FLAG_NO_UI keeps it from
  // showing its own error dialogs, so a failure comes back only as the return value.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = reinterpret_cast<LPCWSTR>(command->program.c_str());
  info.lpParameters = reinterpret_cast<LPCWSTR>(command->parameters.c_str());
  info.nShow = SW_SHOWNORMAL;
  const BOOL started = ShellExecuteExW(&info);
  // Read at once, before CoUninitialize can change the thread's last error.
  const DWORD error = GetLastError();
  // Only a successful CoInitializeEx (S_OK or S_FALSE) is balanced. A thread already in another
  // apartment mode gets RPC_E_CHANGED_MODE and must not be uninitialized.
  if (SUCCEEDED(com)) CoUninitialize();
  if (!started) return common::fail("cannot start the installer: " + system_error_text(error));
  // The installer keeps running after this returns.
  return UpdateFile::still_in_use;
}

common::Status start_installed_update(const std::filesystem::path&) { return common::ok(); }

}  // namespace platform
