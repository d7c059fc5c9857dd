#include "platform/win32/system_function.h"

namespace platform {

FARPROC system_function(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  // Windows 7 without its DLL-search update refuses the flag; callers then take their fallback.
  if (!module) module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace platform
