// Functions of system DLLs that older Windows versions lack, looked up at run time: an import of
// one would stop the executable from starting there at all.
#pragma once

#include <windows.h>

namespace platform {

// The function `name` of the system DLL `dll`, or null where this Windows has neither. A DLL the
// process has not loaded yet is loaded from the system folder only, never from beside the program
// or the current folder.
FARPROC system_function(const wchar_t* dll, const char* name);

template <class Fn>
Fn system_function(const wchar_t* dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(system_function(dll, name)));
}

}  // namespace platform
