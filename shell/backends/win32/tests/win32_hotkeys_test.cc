// System-wide shortcuts of the Win32 back-end: real hot keys, a combination another registration
// already holds, and a press made with SendInput reaching the handler through WM_HOTKEY.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/tests/message_pump.h"
#include "shell/backends/win32/win32_backend.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

class Win32Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    service = backend.hotkeys();
    ASSERT_NE(service, nullptr);
  }

  common::Result<std::uint32_t> grab(const std::string& text) {
    auto shortcut = parse_shortcut(text);
    EXPECT_TRUE(shortcut) << text;
    return service->grab(*shortcut, [this, text](KeyState state) {
      seen.push_back(text + (state == KeyState::Pressed ? " Pressed" : " Released"));
    });
  }

  // Pumps this thread's messages until `count` reports have come (at most 5 s).
  std::vector<std::string> reports(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (seen.size() < count && std::chrono::steady_clock::now() < end) platform::testing::pump_messages(5ms);
    return std::exchange(seen, {});
  }

  Win32Backend backend;
  HotkeyService* service = nullptr;
  std::vector<std::string> seen;
};

TEST_F(Win32Hotkeys, ACombinationHeldElsewhereIsRefusedAndOursIsHeldAgainstOthers) {
  // Another registration (a thread hot key of this test) holds Ctrl+Alt+F9.
  ASSERT_TRUE(RegisterHotKey(nullptr, 0x100, MOD_CONTROL | MOD_ALT, VK_F9));
  const auto refused = grab("Ctrl+Alt+F9");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "another program holds it");
  ASSERT_TRUE(UnregisterHotKey(nullptr, 0x100));

  auto ours = grab("CommandOrControl+Alt+F9");
  ASSERT_TRUE(ours) << ours.error().message;
  EXPECT_FALSE(RegisterHotKey(nullptr, 0x101, MOD_CONTROL | MOD_ALT, VK_F9));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_HOTKEY_ALREADY_REGISTERED));
  // Given back, it is free for others.
  service->release(*ours);
  EXPECT_TRUE(RegisterHotKey(nullptr, 0x101, MOD_CONTROL | MOD_ALT, VK_F9));
  UnregisterHotKey(nullptr, 0x101);
}

TEST_F(Win32Hotkeys, EveryKeyOfTheShortcutTextsRegisters) {
  std::vector<std::string> texts = {"Ctrl+Alt+Shift+A", "Ctrl+Alt+Shift+Z",  "Ctrl+Alt+Shift+0",
                                    "Ctrl+Alt+Shift+9", "Ctrl+Alt+Shift+F1", "Ctrl+Alt+Shift+F24"};
  for (std::size_t i = 0; i < kNamedKeyCount; ++i)
    texts.push_back(Shortcut{kControl | kAlt | kShift, Key{Key::Kind::Named, std::uint8_t(i)}}.text());
  std::vector<std::uint32_t> ids;
  for (const std::string& text : texts) {
    auto id = grab(text);
    ASSERT_TRUE(id) << text << ": " << id.error().message;
    ids.push_back(*id);
  }
  // Each has an id of its own; ids given back are used again.
  EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), ids.size());
  service->release(ids[0]);
  auto again = grab("Ctrl+Alt+Shift+Insert");
  ASSERT_FALSE(again);  // Insert was in the list
  auto reused = grab("Ctrl+Alt+Shift+B");
  ASSERT_TRUE(reused);
  EXPECT_EQ(*reused, ids[0]);
  for (std::size_t i = 1; i < ids.size(); ++i) service->release(ids[i]);
  service->release(*reused);
}

TEST_F(Win32Hotkeys, APressReachesTheHandler) {
  ASSERT_TRUE(grab("CommandOrControl+Shift+Space"));
  INPUT keys[6] = {};
  const WORD codes[3] = {VK_CONTROL, VK_SHIFT, VK_SPACE};
  for (int i = 0; i < 3; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[5 - i].type = INPUT_KEYBOARD;
    keys[5 - i].ki.wVk = codes[i];
    keys[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  ASSERT_EQ(SendInput(6, keys, sizeof(INPUT)), 6u);
  EXPECT_EQ(reports(1), (std::vector<std::string>{"CommandOrControl+Shift+Space Pressed"}));
}

}  // namespace
}  // namespace shell
