#include "platform/opener.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "common/utf.h"
#include "platform/win32/system_error.h"

namespace platform {

common::Status open_url(std::string_view url) {
  const std::u16string wide = common::utf8_to_utf16(url);
  // ShellExecuteW's result is a fake handle: greater than 32 on success, an error code otherwise.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    // The small codes it returns mostly are system error codes; the last error may be unset.
    const DWORD code = GetLastError();
    return common::fail("failed to open url: " + system_error_text(code != 0 ? code : static_cast<DWORD>(result)));
  }
  return common::ok();
}

}  // namespace platform
