/*
 * Turns a Win32 error code into the system's message text with its trailing line break and spaces
 * removed, then appends the code. A code the system cannot describe becomes "system error (os
 * error N)".
 */
#include "platform/win32/system_error.h"

#include "common/utf.h"

namespace platform {

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (length && buffer) text.assign(reinterpret_cast<const char16_t*>(buffer), length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  std::string out = common::utf16_to_utf8(text);
  if (out.empty()) out = "system error";
  return out + " (os error " + std::to_string(code) + ")";
}

}  // namespace platform
