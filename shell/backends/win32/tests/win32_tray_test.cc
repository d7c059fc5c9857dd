// The Win32 notification area and menus, run under wine: icons go in and out through
// Shell_NotifyIconW, their clicks and menus arrive as the shell sends them (version 4 messages to
// the service's window), menus are built from the model, and notifications become balloons.
#include "shell/backends/win32/win32_tray.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <optional>

#include "shell/backends/win32/win32_backend.h"
#include "shell/backends/win32/win32_menu.h"
#include "shell/tests/menu_samples.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

using testing::sample_menu;
MenuEntry entry(std::uint32_t handle, std::string text, MenuEntry::Kind kind = MenuEntry::Kind::Normal) {
  return testing::menu_entry(handle, std::move(text), kind);
}

std::wstring item_text(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return text;
}

// Runs the thread's messages until `done` holds (at most `timeout`).
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// Whether the notification area holds icon `id` of `window`: only an icon it holds can change.
bool holds_icon(HWND window, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = id;
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The user, once the next menu is open: opens it at its first item and presses Enter, noting
// the items the open menu shows.
struct MenuUser {
  static inline std::vector<std::wstring> seen;
  static void choose_first_item_soon() {
    seen.clear();
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR timer, DWORD) {
      KillTimer(nullptr, timer);
      if (HWND open = FindWindowW(L"#32768", nullptr)) {
        auto menu = reinterpret_cast<HMENU>(SendMessageW(open, MN_GETHMENU, 0, 0));
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) seen.push_back(item_text(menu, UINT(i)));
      }
      GUITHREADINFO thread{};
      thread.cbSize = sizeof thread;
      GetGUIThreadInfo(GetCurrentThreadId(), &thread);
      HWND target = thread.hwndActive ? thread.hwndActive : GetForegroundWindow();
      PostMessageW(target, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(target, WM_KEYDOWN, VK_RETURN, 0);
    });
  }
};

class Win32Tray : public ::testing::Test {
 protected:
  Win32TrayService& tray() { return *static_cast<Win32TrayService*>(backend.tray_service()); }

  TrayIconState sample_state() {
    TrayIconState state;
    state.id = "tolmerik";
    state.icon = std::make_shared<const RgbaImage>(RgbaImage{std::vector<std::uint8_t>(16 * 16 * 4, 200), 16, 16});
    state.tooltip = "Tolmerik";
    state.menu_on_left_click = false;
    state.menu = sample_menu();
    return state;
  }

  std::unique_ptr<NativeTrayIcon> make_icon(const TrayIconState& state) {
    TrayIconCallbacks callbacks{[this](const TrayIconEvent& e) { events.push_back(e); },
                                [this](std::uint32_t h) { choices.push_back(h); }};
    auto icon = tray().create_tray_icon(state, std::move(callbacks));
    EXPECT_TRUE(icon) << (icon ? "" : icon.error().message);
    return icon ? std::move(*icon) : nullptr;
  }

  // What the shell sends when the user does `event` on icon `id` at (x, y).
  void shell_says(UINT id, WORD event, short x = 0, short y = 0) {
    SendMessageW(tray().window(), Win32TrayService::kIconMessage, MAKEWPARAM(x, y), MAKELPARAM(event, id));
  }

  Win32Backend backend;
  std::vector<TrayIconEvent> events;
  std::vector<std::uint32_t> choices;
};

TEST(Win32Menus, AreBuiltFromTheModel) {
  NativeMenu menu(sample_menu(), false);
  HMENU handle = menu.handle();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(GetMenuItemCount(handle), 5);
  EXPECT_EQ(item_text(handle, 0), L"Show");
  EXPECT_EQ(item_text(handle, 1), L"Pin && keep\tCtrl+P");
  EXPECT_TRUE(GetMenuState(handle, 1, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(GetMenuState(handle, 2, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(item_text(handle, 3), L"More");
  HMENU more = GetSubMenu(handle, 3);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(item_text(more, 0), L"Off");
  EXPECT_TRUE(GetMenuState(more, 0, MF_BYPOSITION) & MF_GRAYED);
  MENUITEMINFOW logo{};
  logo.cbSize = sizeof logo;
  logo.fMask = MIIM_BITMAP;
  ASSERT_TRUE(GetMenuItemInfoW(handle, 4, TRUE, &logo));
  EXPECT_NE(logo.hbmpItem, nullptr);
  // Commands are numbered depth first over the items that can be chosen.
  EXPECT_EQ(menu.choice(1), 1u);
  EXPECT_EQ(menu.choice(2), 2u);
  EXPECT_EQ(menu.choice(3), 5u);
  EXPECT_EQ(menu.choice(4), 6u);
  EXPECT_EQ(menu.choice(5), 0u);
}

TEST_F(Win32Tray, TheNotificationAreaTakesTheIconItsChangesAndItsRemoval) {
  auto icon = make_icon(sample_state());
  ASSERT_TRUE(icon);
  EXPECT_TRUE(holds_icon(tray().window(), 1));
  TrayIconState state = sample_state();
  state.tooltip = std::string(200, 'x');  // longer than the shell's field: cut short
  state.icon.reset();                     // the application's own icon
  EXPECT_TRUE(icon->update(state));
  EXPECT_TRUE(holds_icon(tray().window(), 1));
  icon.reset();
  EXPECT_FALSE(holds_icon(tray().window(), 1));
}

TEST_F(Win32Tray, ClicksAndHoveringReachTheCallbacks) {
  auto icon = make_icon(sample_state());
  ASSERT_TRUE(icon);
  shell_says(1, WM_LBUTTONDOWN, 1800, 1060);
  shell_says(1, WM_LBUTTONUP, 1800, 1060);
  shell_says(1, WM_RBUTTONUP, 1801, 1061);
  shell_says(1, WM_LBUTTONDBLCLK, 1800, 1060);
  shell_says(1, WM_MOUSEMOVE, 1802, 1062);
  shell_says(1, WM_MOUSEMOVE, 1803, 1063);
  shell_says(2, WM_LBUTTONUP);  // no such icon
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::ButtonState;
  const std::vector<std::tuple<K, B, S, std::int32_t>> expected = {
      {K::Click, B::Left, S::Down, 1800},     {K::Click, B::Left, S::Up, 1800}, {K::Click, B::Right, S::Up, 1801},
      {K::DoubleClick, B::Left, S::Up, 1800}, {K::Enter, B::Left, S::Up, 1802}, {K::Move, B::Left, S::Up, 1802},
      {K::Move, B::Left, S::Up, 1803}};
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [kind, button, state, x] = expected[i];
    EXPECT_EQ(events[i].kind, kind) << i;
    EXPECT_EQ(events[i].button, button) << i;
    EXPECT_EQ(events[i].state, state) << i;
    EXPECT_EQ(events[i].position.x, x) << i;
  }
  EXPECT_TRUE(choices.empty());  // no menu on a left click
  // The pointer has gone: the hover check says so.
  EXPECT_TRUE(pump_until([&] { return events.back().kind == K::Leave; }, 5s));
}

TEST_F(Win32Tray, TheMenuClickOpensTheMenuAndTheChosenItemIsReported) {
  auto icon = make_icon(sample_state());
  ASSERT_TRUE(icon);
  MenuUser::choose_first_item_soon();
  shell_says(1, WM_CONTEXTMENU, 100, 100);
  EXPECT_EQ(MenuUser::seen, (std::vector<std::wstring>{L"Show", L"Pin && keep\tCtrl+P", L"", L"More", L"Logo_1"}));
  EXPECT_EQ(choices, std::vector<std::uint32_t>{1});

  // With the menu on a left click, the left click opens it too, after the click event.
  TrayIconState state = sample_state();
  state.menu_on_left_click = true;
  ASSERT_TRUE(icon->update(state));
  MenuUser::choose_first_item_soon();
  shell_says(1, WM_LBUTTONUP, 100, 100);
  EXPECT_EQ(choices, (std::vector<std::uint32_t>{1, 1}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, TrayIconEvent::Kind::Click);
}

TEST_F(Win32Tray, AShellThatRestartsGetsTheIconsBack) {
  auto icon = make_icon(sample_state());
  ASSERT_TRUE(icon);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray().window();
  data.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));  // gone with the old shell
  ASSERT_FALSE(holds_icon(tray().window(), 1));
  SendMessageW(tray().window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(holds_icon(tray().window(), 1));
}

TEST_F(Win32Tray, NotificationsAreBalloonsOfTheNotificationArea) {
  std::optional<common::Status> shown;
  backend.notify({"Tolmerik", "Due", "Call Ada", ""}, [&](common::Status s) { shown = std::move(s); });
  ASSERT_TRUE(pump_until([&] { return shown.has_value(); }, 5s));
  EXPECT_TRUE(*shown) << shown->error().message;
  // Without an icon of the page's, the balloon has one of its own, gone with the balloon.
  EXPECT_TRUE(holds_icon(tray().window(), Win32TrayService::kBalloonIcon));
  shell_says(Win32TrayService::kBalloonIcon, NIN_BALLOONTIMEOUT);
  EXPECT_FALSE(holds_icon(tray().window(), Win32TrayService::kBalloonIcon));

  auto icon = make_icon(sample_state());
  shown.reset();
  backend.notify({"Tolmerik", "Due", "Call Ada", ""}, [&](common::Status s) { shown = std::move(s); });
  ASSERT_TRUE(pump_until([&] { return shown.has_value(); }, 5s));
  EXPECT_TRUE(*shown);
  EXPECT_FALSE(holds_icon(tray().window(), Win32TrayService::kBalloonIcon));
}

TEST_F(Win32Tray, WindowsGetMenuBarsAndPopups) {
  WindowConfig config;
  config.label = "main";
  config.title = "Tolmerik";
  auto made = backend.create_window(config, {});
  ASSERT_TRUE(made);
  HWND hwnd = static_cast<Win32Window&>(**made).hwnd();
  MenuModel bar = {entry(10, "File", MenuEntry::Kind::Submenu)};
  bar[0].children = sample_menu();
  ASSERT_TRUE(tray().set_window_menu("main", bar, [&](std::uint32_t h) { choices.push_back(h); }));
  HMENU menu = GetMenu(hwnd);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(item_text(menu, 0), L"File");
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 5);
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(2, 0), 0);  // the second item that can be chosen
  EXPECT_EQ(choices, std::vector<std::uint32_t>{2});

  bar[0].text = "Tolmerik";
  ASSERT_TRUE(tray().set_window_menu("main", bar, [&](std::uint32_t h) { choices.push_back(h); }));
  EXPECT_EQ(item_text(GetMenu(hwnd), 0), L"Tolmerik");
  ASSERT_TRUE(tray().set_window_menu("main", std::nullopt, {}));
  EXPECT_EQ(GetMenu(hwnd), nullptr);
  EXPECT_EQ(tray().set_window_menu("quick", bar, {}).error().message, "window not found");

  choices.clear();
  MenuUser::choose_first_item_soon();
  ASSERT_TRUE(tray().popup_menu("main", sample_menu(), PhysicalPosition{10, 10},
                                [&](std::uint32_t h) { choices.push_back(h); }));
  EXPECT_TRUE(pump_until([&] { return !choices.empty(); }, 10s));
  EXPECT_EQ(choices, std::vector<std::uint32_t>{1});
}

}  // namespace
}  // namespace shell
