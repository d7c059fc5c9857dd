// The DPI services with the functions of later Windows versions taken away, as on the older
// systems the executable still starts on: their stand-ins must give the answers the later
// functions give on a system that draws everything at one DPI (as this one does).
#include "shell/backends/win32/win32_dpi.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/win32/system_function.h"

namespace shell {
namespace {

// The functions the system under test lacks.
std::set<std::string> missing;

FARPROC lookup(const wchar_t* dll, const char* name) {
  return missing.contains(name) ? nullptr : platform::system_function(dll, name);
}

struct OlderSystem {
  const char* name;
  std::set<std::string> missing;
};

TEST(Dpi, OlderSystemsGetTheSameAnswersFromTheirOwnServices) {
  const std::set<std::string> from_windows_10 = {"SetProcessDpiAwarenessContext", "GetDpiForWindow", "GetDpiForSystem",
                                                 "AdjustWindowRectExForDpi"};
  std::set<std::string> from_windows_8_1 = from_windows_10;
  from_windows_8_1.insert({"SetProcessDpiAwareness", "GetDpiForMonitor"});
  const OlderSystem systems[] = {
      {"Windows 10 1703 and later", {}}, {"Windows 8.1", from_windows_10}, {"Windows 7", from_windows_8_1}};

  HWND window = CreateWindowExW(0, L"STATIC", L"dpi", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  const UINT window_dpi = GetDpiForWindow(window);
  ASSERT_EQ(window_dpi, GetDpiForSystem()) << "the cases assume one DPI for every monitor";
  RECT frame{0, 0, 640, 480};
  ASSERT_TRUE(AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW, window_dpi));
  ASSERT_LT(frame.left, 0);  // a real frame around the client area

  for (const OlderSystem& system : systems) {
    SCOPED_TRACE(system.name);
    missing = system.missing;
    const Dpi dpi(lookup);
    dpi.make_process_aware();
    EXPECT_EQ(dpi.for_window(window), window_dpi);
    EXPECT_EQ(dpi.for_monitor(monitor), window_dpi);
    EXPECT_EQ(dpi.for_system(), window_dpi);
    const RECT outer = dpi.outer_rect(RECT{0, 0, 640, 480}, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW, window_dpi);
    EXPECT_EQ(outer.left, frame.left);
    EXPECT_EQ(outer.top, frame.top);
    EXPECT_EQ(outer.right, frame.right);
    EXPECT_EQ(outer.bottom, frame.bottom);
  }
  missing.clear();
  DestroyWindow(window);
}

}  // namespace
}  // namespace shell
