/*
 * Looks up the DPI functions of user32 and shcore at run time, each null where the system lacks
 * it, and falls back to an older call in that case. system() builds one shared instance on first
 * use. Other instances can be made with a different lookup.
 */
#include "shell/backends/win32/win32_dpi.h"

#include "platform/win32/system_function.h"

namespace shell {
namespace {

// The values of PROCESS_PER_MONITOR_DPI_AWARE and MDT_EFFECTIVE_DPI (shellscalingapi.h).
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kEffectiveDpi = 0;

// Converts the looked-up address to the function type through void*; a null address stays null.
template <class Fn>
Fn find(Dpi::Lookup lookup, const wchar_t* dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(lookup(dll, name)));
}

}  // namespace

Dpi::Dpi(Lookup lookup)
    : set_awareness_context_(
          find<SetProcessDpiAwarenessContextFn>(lookup, L"user32.dll", "SetProcessDpiAwarenessContext")),
      set_awareness_(find<SetProcessDpiAwarenessFn>(lookup, L"shcore.dll", "SetProcessDpiAwareness")),
      for_window_(find<GetDpiForWindowFn>(lookup, L"user32.dll", "GetDpiForWindow")),
      for_system_(find<GetDpiForSystemFn>(lookup, L"user32.dll", "GetDpiForSystem")),
      for_monitor_(find<GetDpiForMonitorFn>(lookup, L"shcore.dll", "GetDpiForMonitor")),
      adjust_for_dpi_(find<AdjustWindowRectExForDpiFn>(lookup, L"user32.dll", "AdjustWindowRectExForDpi")) {}

const Dpi& Dpi::system() {
  static const Dpi dpi(static_cast<Lookup>(&platform::system_function));
  return dpi;
}

// Tries per-monitor v2 first, then shcore's per-monitor awareness. The system-wide
// SetProcessDPIAware runs only when neither function exists, not when one exists but refuses.
void Dpi::make_process_aware() const {
  if (set_awareness_context_ && set_awareness_context_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  if (set_awareness_ && SUCCEEDED(set_awareness_(kProcessPerMonitorDpiAware))) return;
  if (!set_awareness_context_ && !set_awareness_) SetProcessDPIAware();
}

// A zero from GetDpiForWindow falls back to the monitor nearest the window.
UINT Dpi::for_window(HWND window) const {
  if (for_window_)
    if (const UINT dpi = for_window_(window)) return dpi;
  return for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

// Falls back to the system DPI when the shcore function is missing, fails or reports 0.
UINT Dpi::for_monitor(HMONITOR monitor) const {
  UINT x = 0, y = 0;
  if (for_monitor_ && SUCCEEDED(for_monitor_(monitor, kEffectiveDpi, &x, &y)) && x) return x;
  return for_system();
}

// Without GetDpiForSystem, reads the screen's horizontal pixels per inch, keeping 96 when the
// screen DC or the value is unavailable.
UINT Dpi::for_system() const {
  if (for_system_) return for_system_();
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  if (HDC screen = GetDC(nullptr)) {
    if (const int pixels = GetDeviceCaps(screen, LOGPIXELSX); pixels > 0) dpi = static_cast<UINT>(pixels);
    ReleaseDC(nullptr, screen);
  }
  return dpi;
}

// Grows a client rectangle to the outer window rectangle, without a menu bar. The fallback
// AdjustWindowRectEx ignores `dpi` and uses the system's.
RECT Dpi::outer_rect(RECT client, DWORD style, DWORD ex_style, UINT dpi) const {
  if (adjust_for_dpi_)
    adjust_for_dpi_(&client, style, FALSE, ex_style, dpi);
  else
    AdjustWindowRectEx(&client, style, FALSE, ex_style);
  return client;
}

}  // namespace shell
