/*
 * Provides process facts on Windows. Arguments come from the system's UTF-16 command line rather
 * than from main's argv, which is why remember_arguments does nothing. Each argument is converted
 * to UTF-8 along with a flag saying whether it was valid UTF-16. The executable path and current
 * directory are read into buffers sized from the system's answers. prepare_main_thread names the
 * main thread and arranges for a stack overflow to be reported on stderr.
 */
#include "platform/process.h"

#include "platform/thread.h"
#include "platform/win32/process_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "common/utf.h"

namespace platform {
namespace {

// Returns false for any unpaired surrogate: 0xD800 followed by 'a' fails, and a lone 0xDC00 fails.
bool is_valid_utf16(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

LONG WINAPI report_overflow(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    static const char message[] = "\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
  }
  // Continuing the search leaves the overflow to the normal handling after the message is written.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void remember_arguments(int, char**) {}

std::vector<Argument> process_arguments() {
  int count = 0;
  // Arguments are kept even when they contain unpaired surrogates; the flag tells the caller
  // whether each one converted without loss.
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<Argument> out;
  if (!argv) return out;
  for (int i = 0; i < count; ++i) {
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(argv[i]));
    out.push_back({common::utf16_to_utf8(wide), is_valid_utf16(wide)});
  }
  LocalFree(argv);
  return out;
}

std::u16string executable_path_utf16() {
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(buffer.data()), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // When the buffer is too small, the path is truncated and n equals the buffer size, so the
    // buffer doubles from 260 to 520 and so on until the path fits.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string executable_path() { return common::utf16_to_utf8(executable_path_utf16()); }

std::string current_directory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::u16string buffer(needed, u'\0');
  const DWORD n = GetCurrentDirectoryW(needed, reinterpret_cast<LPWSTR>(buffer.data()));
  // A result at or above the earlier size means the directory changed between the two calls, which
  // is treated as unreadable.
  if (n == 0 || n >= needed) return {};
  buffer.resize(n);
  return common::utf16_to_utf8(buffer);
}

void prepare_main_thread() {
  set_current_thread_description("main");
  // Reserves 20 KiB of stack that stays usable after an overflow, so the handler has room to run.
  ULONG guarantee = 20480;
  SetThreadStackGuarantee(&guarantee);
  AddVectoredExceptionHandler(0, report_overflow);
}

}  // namespace platform
