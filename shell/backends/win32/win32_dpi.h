// The DPI services of Windows 8.1 and 10, found at run time so that the executable still starts
// on Windows 7. Where one is missing, the older service that gives the same answer on that system
// stands in: a window there is drawn at its monitor's DPI (8.1) or at the system DPI (7 and 8).
#pragma once

#include <windows.h>

namespace shell {

class Dpi {
 public:
  // Finds a function of a system DLL; null where this Windows lacks it.
  using Lookup = FARPROC (*)(const wchar_t* dll, const char* name);
  explicit Dpi(Lookup lookup);
  // The running system's services, looked up once.
  static const Dpi& system();

  // Per-monitor awareness: version 2 where the system has it, else version 1, else the system
  // DPI. Fails harmlessly when the executable's manifest has set it already.
  void make_process_aware() const;
  UINT for_window(HWND window) const;
  UINT for_monitor(HMONITOR monitor) const;
  UINT for_system() const;
  // The outer rectangle of a window of `style` whose client area is `client`, with the frame that
  // the system draws at `dpi`.
  RECT outer_rect(RECT client, DWORD style, DWORD ex_style, UINT dpi) const;

 private:
  using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using GetDpiForSystemFn = UINT(WINAPI*)();
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

  SetProcessDpiAwarenessContextFn set_awareness_context_;
  SetProcessDpiAwarenessFn set_awareness_;
  GetDpiForWindowFn for_window_;
  GetDpiForSystemFn for_system_;
  GetDpiForMonitorFn for_monitor_;
  AdjustWindowRectExForDpiFn adjust_for_dpi_;
};

}  // namespace shell
