/*
 * Tests the Win32 back-end against real windows, checking through the system's own calls: sizes in
 * physical pixels at the window's DPI, styles taken from the WindowConfig, min and max bounds,
 * visibility and focus, errors after destroy, the page origin form, and the task loop. The fixture
 * makes windows through the back-end and keeps them until teardown. Loop tests run `run` on the
 * test thread and post or send from a second thread, which ends the loop with `quit`.
 */
#include "shell/backends/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace shell {
namespace {

WindowConfig main_record() {
  WindowConfig config;
  config.label = "main";
  config.title = "Tolmerik";
  config.width = 1280;
  config.height = 800;
  config.min_width = 960;
  config.min_height = 600;
  config.center = true;
  config.drag_drop_enabled = false;
  return config;
}

// 96 DPI is scale 1, and the result is rounded to the nearest pixel: at 144 DPI, 1280 logical
// becomes 1920 physical.
int physical(double logical, HWND hwnd) {
  return static_cast<int>(std::lround(logical * GetDpiForWindow(hwnd) / 96.0));
}

// The client area excludes the frame and caption, so it is the size the config's width and height
// describe.
SIZE client_size(HWND hwnd) {
  RECT rect;
  GetClientRect(hwnd, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The primary monitor's work area, which excludes the taskbar; the window is expected to be
// centred on this rather than on the whole screen.
RECT work_area() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

class Win32BackendTest : public ::testing::Test {
 protected:
  // Takes the window out of the back-end's unique_ptr and keeps it in `windows`, so it lives until
  // teardown; the reference stays valid as the vector grows because the vector holds pointers.
  Win32Window& make(const WindowConfig& config, WebViewSetup setup = {}) {
    auto window = backend.create_window(config, std::move(setup));
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    windows.push_back(std::unique_ptr<Win32Window>(static_cast<Win32Window*>(window->release())));
    return *windows.back();
  }

  Win32Backend backend;
  std::vector<std::unique_ptr<Win32Window>> windows;  // destroyed before the back-end
};

TEST_F(Win32BackendTest, MainWindowHasItsClientSizeTitleAndIsCentredOnTheWorkArea) {
  HWND hwnd = make(main_record()).hwnd();
  ASSERT_NE(hwnd, nullptr);
  const SIZE client = client_size(hwnd);
  EXPECT_EQ(client.cx, physical(1280, hwnd));
  EXPECT_EQ(client.cy, physical(800, hwnd));

  RECT outer;
  GetWindowRect(hwnd, &outer);
  const RECT work = work_area();
  // Compares doubled centres, the sums of opposite edges, so no halving is needed; a difference of
  // 1 allows for odd leftover space.
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);

  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Tolmerik");
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(Win32BackendTest, TitleIsWrittenAsUtf16) {
  WindowConfig config;
  config.title = "T\xC3\xB6lmerik \xE2\x9C\x93 \xF0\x9F\x93\x85";  // ö, check mark, a character beyond the BMP
  wchar_t title[64] = {};
  GetWindowTextW(make(config).hwnd(), title, 64);
  EXPECT_STREQ(title, L"T\u00F6lmerik \u2713 \U0001F4C5");
}

struct StyleCase {
  const char* name;
  std::function<void(WindowConfig&)> change;
  DWORD style_on, style_off, ex_on, ex_off;
};

// Every case starts from a default WindowConfig, so the 800 x 600 client size checked below is the
// default. The size must stay the same whatever the frame style adds around it.
TEST_F(Win32BackendTest, StylesFollowTheRecordAndTheClientAreaKeepsItsSize) {
  const DWORD framed = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_VISIBLE;
  // Every bit in `style_on` and `ex_on` must be set, and every bit in `style_off` and `ex_off`
  // must be clear; a zero mask checks nothing.
  const std::vector<StyleCase> cases = {
      {"label and url only", [](WindowConfig&) {}, framed, WS_POPUP, 0, WS_EX_TOPMOST | WS_EX_TOOLWINDOW},
      {"not resizable", [](WindowConfig& c) { c.resizable = false; }, WS_CAPTION | WS_MINIMIZEBOX,
       WS_THICKFRAME | WS_MAXIMIZEBOX, 0, 0},
      {"not maximizable", [](WindowConfig& c) { c.maximizable = false; }, WS_THICKFRAME, WS_MAXIMIZEBOX, 0, 0},
      {"not minimizable", [](WindowConfig& c) { c.minimizable = false; }, WS_CAPTION, WS_MINIMIZEBOX, 0, 0},
      {"undecorated", [](WindowConfig& c) { c.decorations = false; }, WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0, 0},
      {"always on top", [](WindowConfig& c) { c.always_on_top = true; }, 0, 0, WS_EX_TOPMOST, 0},
      {"skip taskbar", [](WindowConfig& c) { c.skip_taskbar = true; }, 0, 0, WS_EX_TOOLWINDOW, WS_EX_APPWINDOW},
      {"hidden", [](WindowConfig& c) { c.visible = false; }, WS_CAPTION, WS_VISIBLE, 0, 0},
  };
  for (const StyleCase& test : cases) {
    SCOPED_TRACE(test.name);
    WindowConfig config;
    // Each case gets its own label, and all of its windows stay alive together in the fixture.
    config.label = test.name;
    test.change(config);
    HWND hwnd = make(config).hwnd();
    ASSERT_NE(hwnd, nullptr);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    EXPECT_EQ(style & test.style_on, test.style_on);
    EXPECT_EQ(style & test.style_off, 0u);
    EXPECT_EQ(ex_style & test.ex_on, test.ex_on);
    EXPECT_EQ(ex_style & test.ex_off, 0u);
    const SIZE client = client_size(hwnd);
    EXPECT_EQ(client.cx, physical(800, hwnd));
    EXPECT_EQ(client.cy, physical(600, hwnd));
  }
}

// Cases: 500 x 400 is raised to the minimum 960 x 600; 2000 x 900 is cut to the maximum 1000 x
// 700; 700 x 500 keeps a width above its minimum of 600, but its height falls to the maximum 450.
TEST_F(Win32BackendTest, SizeStaysWithinMinimumAndMaximum) {
  struct Case {
    double width, height;
    std::optional<double> min_width, min_height, max_width, max_height;
    double client_width, client_height;
  };
  const std::vector<Case> cases = {
      {500, 400, 960, 600, {}, {}, 960, 600},
      {2000, 900, {}, {}, 1000, 700, 1000, 700},
      {700, 500, 600, {}, {}, 450, 700, 450},
  };
  for (const Case& test : cases) {
    WindowConfig config;
    config.width = test.width;
    config.height = test.height;
    config.min_width = test.min_width;
    config.min_height = test.min_height;
    config.max_width = test.max_width;
    config.max_height = test.max_height;
    HWND hwnd = make(config).hwnd();
    const SIZE client = client_size(hwnd);
    EXPECT_EQ(client.cx, physical(test.client_width, hwnd)) << test.width;
    EXPECT_EQ(client.cy, physical(test.client_height, hwnd)) << test.height;
  }
}

// WM_GETMINMAXINFO bounds the outer window, so the expected track sizes are the 960 x 600 minimum
// and the 1600 x 1000 maximum client sizes. They are grown by the frame for this window's own
// styles and DPI.
TEST_F(Win32BackendTest, MinimumAndMaximumBoundTheFrameTheUserDrags) {
  WindowConfig config = main_record();
  config.max_width = 1600;
  config.max_height = 1000;
  HWND hwnd = make(config).hwnd();
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  auto outer = [&](double width, double height) {
    RECT rect{0, 0, physical(width, hwnd), physical(height, hwnd)};
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, GetDpiForWindow(hwnd));
    return POINT{rect.right - rect.left, rect.bottom - rect.top};
  };
  MINMAXINFO info{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, outer(960, 600).x);
  EXPECT_EQ(info.ptMinTrackSize.y, outer(960, 600).y);
  EXPECT_EQ(info.ptMaxTrackSize.x, outer(1600, 1000).x);
  EXPECT_EQ(info.ptMaxTrackSize.y, outer(1600, 1000).y);
}

// NaN, out-of-range and infinite sizes and positions, and a negative minimum, must still yield a
// window with a client area of at least one pixel each way.
TEST_F(Win32BackendTest, MalformedNumbersGiveAWindowAllTheSame) {
  WindowConfig config;
  config.width = std::numeric_limits<double>::quiet_NaN();
  config.height = 1e300;
  config.x = -std::numeric_limits<double>::infinity();
  config.y = 1e20;
  config.min_width = -5;
  HWND hwnd = make(config).hwnd();
  ASSERT_NE(hwnd, nullptr);
  const SIZE client = client_size(hwnd);
  EXPECT_GE(client.cx, 1);
  EXPECT_GE(client.cy, 1);
}

TEST_F(Win32BackendTest, HideShowUnminimizeAndFocus) {
  Win32Window& window = make(main_record());
  HWND hwnd = window.hwnd();
  ASSERT_TRUE(window.hide());
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(*window.is_visible());
  ASSERT_TRUE(window.show());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(*window.is_visible());

  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd));
  ASSERT_TRUE(window.unminimize());
  EXPECT_FALSE(IsIconic(hwnd));
  // A second unminimize on a restored window must also succeed and leave it restored.
  ASSERT_TRUE(window.unminimize());  // not minimised: nothing to do
  EXPECT_FALSE(IsIconic(hwnd));

  WindowConfig other_record;
  other_record.label = "other";
  // A second window, shown by default, is made after the first, so set_focus has another window to
  // take the foreground back from.
  make(other_record);
  ASSERT_TRUE(window.set_focus());
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_EQ(GetFocus(), hwnd);
}

TEST_F(Win32BackendTest, HiddenWindowIsShownOnRequest) {
  WindowConfig config = main_record();
  config.visible = false;
  // Hidden and maximized together: the first show must also apply the maximized state.
  config.maximized = true;
  Win32Window& window = make(config);
  EXPECT_FALSE(*window.is_visible());
  ASSERT_TRUE(window.show());
  EXPECT_TRUE(IsWindowVisible(window.hwnd()));
  EXPECT_TRUE(IsZoomed(window.hwnd()));
}

TEST_F(Win32BackendTest, DestroyedWindowAnswersWithAnError) {
  Win32Window& window = make(main_record());
  HWND hwnd = window.hwnd();
  ASSERT_TRUE(window.destroy());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window.hwnd(), nullptr);
  // After destroy, every operation, a second destroy included, fails with the same message.
  for (common::Status status :
       {window.show(), window.hide(), window.unminimize(), window.set_focus(), window.destroy()})
    EXPECT_EQ(status.error().message, "the window has been destroyed");
  // is_visible gives a failed result, not false.
  EXPECT_FALSE(window.is_visible());
}

TEST_F(Win32BackendTest, PageOriginIsTheLocalhostForm) {
  // The accepted URLs are plain http on exactly the protocol name's localhost host, with any path
  // or query. A longer host with the same start, a port, https, the custom scheme form and an
  // empty URL are all rejected.
  EXPECT_EQ(backend.origin("tolmerik"), "http://tolmerik.localhost");
  const std::vector<std::pair<const char*, bool>> cases = {
      {"http://tolmerik.localhost", true},
      {"http://tolmerik.localhost/", true},
      {"http://tolmerik.localhost/index.html?quick=1", true},
      {"http://tolmerik.localhost.example.com/", false},
      {"http://tolmerik.localhost:8080/", false},
      {"https://tolmerik.localhost/", false},
      {"tolmerik://localhost/", false},
      {"", false},
  };
  for (const auto& [url, own] : cases) EXPECT_EQ(backend.is_own_page(url, "tolmerik"), own) << url;
}

TEST_F(Win32BackendTest, PostedTasksRunInOrderOnTheLoopThreadAndQuitGivesTheCode) {
  const DWORD loop_thread = GetCurrentThreadId();
  std::vector<std::string> events;
  std::vector<DWORD> threads;
  std::thread poster;
  // Posted before the loop starts; it must run after on_ready and ahead of the tasks posted later.
  backend.post([&] { events.push_back("posted before run"); });
  const int code = backend.run([&] {
    events.push_back("ready");
    poster = std::thread([&] {
      for (int i = 0; i < 3; ++i)
        backend.post([&, i] {
          events.push_back("task " + std::to_string(i));
          threads.push_back(GetCurrentThreadId());
        });
      // quit comes after the three posts, and the expected events need all three to run before run
      // returns with 5.
      backend.quit(5);
    });
  });
  // The poster thread captures locals by reference, so it is joined before they go out of scope.
  poster.join();
  EXPECT_EQ(code, 5);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "posted before run", "task 0", "task 1", "task 2"}));
  // Tasks posted from the other thread must all run on the thread that called run.
  EXPECT_EQ(threads, (std::vector<DWORD>(3, loop_thread)));
}

TEST_F(Win32BackendTest, OwnerHearsOnceOfADestroyedWindowButNotOfOneItLetsGo) {
  struct Case {
    const char* name;
    std::function<void(Win32Window&)> end;
    int told;
  };
  const std::vector<Case> cases = {
      {"closed by the user", [](Win32Window& w) { SendMessageW(w.hwnd(), WM_CLOSE, 0, 0); }, 1},
      {"destroyed on request", [](Win32Window& w) { ASSERT_TRUE(w.destroy()); }, 1},
      {"destroyed twice", [](Win32Window& w) { (void)w.destroy(), (void)w.destroy(); }, 1},
      {"released by its owner", [this](Win32Window&) { windows.pop_back(); }, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int told = 0;
    WebViewSetup setup;
    // The counter is a fresh local per case, captured by reference; every case ends its window
    // within its own iteration.
    setup.on_destroyed = [&] { ++told; };
    Win32Window& window = make(main_record(), std::move(setup));
    test.end(window);
    EXPECT_EQ(told, test.told);
  }
}

TEST_F(Win32BackendTest, GeometryIsReadAndSetInPhysicalPixels) {
  Win32Window& window = make(main_record());
  HWND hwnd = window.hwnd();
  // The scale is the window's DPI over 96, for example 1.5 at 144 DPI.
  EXPECT_DOUBLE_EQ(*window.scale_factor(), GetDpiForWindow(hwnd) / 96.0);

  ASSERT_TRUE(window.set_position(PhysicalPosition{40, 30}));
  EXPECT_EQ(*window.outer_position(), (PhysicalPosition{40, 30}));
  ASSERT_TRUE(window.set_size(PhysicalSize{1100, 700}));
  EXPECT_EQ(*window.inner_size(), (PhysicalSize{1100, 700}));
  EXPECT_EQ(client_size(hwnd).cx, 1100);
  // Below the minimum: held at the minimum.
  ASSERT_TRUE(window.set_size(PhysicalSize{10, 10}));
  EXPECT_EQ(*window.inner_size(),
            (PhysicalSize{std::uint32_t(physical(960, hwnd)), std::uint32_t(physical(600, hwnd))}));

  // Turning resizing off drops the thick frame and maximize box, but must keep the window visible
  // and its client size unchanged.
  ASSERT_TRUE(window.set_resizable(false));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(*window.inner_size(),
            (PhysicalSize{std::uint32_t(physical(960, hwnd)), std::uint32_t(physical(600, hwnd))}));
  ASSERT_TRUE(window.set_resizable(true));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), WS_THICKFRAME | WS_MAXIMIZEBOX);

  ASSERT_TRUE(window.toggle_maximize());
  EXPECT_TRUE(IsZoomed(hwnd));
  ASSERT_TRUE(window.toggle_maximize());
  EXPECT_FALSE(IsZoomed(hwnd));
}

TEST_F(Win32BackendTest, MonitorsAreTheSystemsInPhysicalPixels) {
  MONITORINFO expected{};
  expected.cbSize = sizeof expected;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &expected);
  auto primary = backend.primary_monitor();
  ASSERT_TRUE(primary && *primary);
  const Monitor& monitor = **primary;
  EXPECT_EQ(monitor.position, (PhysicalPosition{expected.rcMonitor.left, expected.rcMonitor.top}));
  EXPECT_EQ(monitor.size.width, std::uint32_t(expected.rcMonitor.right - expected.rcMonitor.left));
  EXPECT_EQ(monitor.work_area_size.height, std::uint32_t(expected.rcWork.bottom - expected.rcWork.top));
  EXPECT_TRUE(monitor.name.has_value());
  EXPECT_GT(monitor.scale_factor, 0);

  EXPECT_EQ(*backend.monitor_from_point(expected.rcMonitor.left + 1, expected.rcMonitor.top + 1), monitor);
  // Points far off screen, NaN and infinity give no monitor rather than the nearest one.
  for (double off_screen :
       {-1e6, 1e12, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(*backend.monitor_from_point(off_screen, off_screen), std::nullopt) << off_screen;
  // The main window is centred on the primary work area, so its monitor is the primary one.
  EXPECT_EQ(*make(main_record()).current_monitor(), monitor);
  EXPECT_TRUE(backend.cursor_position());
}

// The single-instance hand-over window lives on the loop's thread; another process's
// WM_COPYDATA reaches it only while the loop pumps.
LRESULT CALLBACK hand_over_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The string to fill is found through the window's GWLP_USERDATA, which the test sets after
  // creating the window. The returned 1 is what the sender gets back as its answer.
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    auto* received = reinterpret_cast<std::string*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Assigning with the byte count keeps the embedded NUL in the received text.
    received->assign(static_cast<const char*>(data->lpData), data->cbData);
    return 1;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The hand-over window is made on the test thread, outside the back-end, before run. A message
// sent to it from another thread is dispatched only while that thread pumps messages, so the sent
// message being answered shows that run's loop serves windows it did not make.
TEST_F(Win32BackendTest, LoopAnswersMessagesSentToOtherWindowsOfItsThread) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = hand_over_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TolmerikTestHandOver";
  RegisterClassExW(&window_class);
  HWND hand_over = CreateWindowExW(WS_EX_TOOLWINDOW, L"TolmerikTestHandOver", L"hand-over", WS_POPUP, 0, 0, 0, 0,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(hand_over, nullptr);
  std::string received;
  SetWindowLongPtrW(hand_over, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));

  DWORD_PTR answer = 0;
  LRESULT sent = 0;
  std::thread sender;
  const int code = backend.run([&] {
    sender = std::thread([&] {
      // The explicit length keeps the NUL inside the data; a plain C string would stop before it.
      std::string data("dir\0arg", 7);
      COPYDATASTRUCT copy{1543, static_cast<DWORD>(data.size()), data.data()};
      // SendMessageTimeoutW blocks until the loop thread answers, or gives 0 after 10 seconds so a
      // loop that never pumps fails the test instead of hanging it.
      sent =
          SendMessageTimeoutW(hand_over, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer);
      // quit is called only after the send returns, so the loop is still running while the message
      // waits.
      backend.quit(3);
    });
  });
  // The sender is joined before the window it sent to is destroyed and before the locals it
  // captured go away.
  sender.join();
  DestroyWindow(hand_over);
  EXPECT_EQ(code, 3);
  EXPECT_NE(sent, 0);
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(received, std::string("dir\0arg", 7));
}

}  // namespace
}  // namespace shell
