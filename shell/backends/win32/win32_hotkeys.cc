// Hot keys: RegisterHotKey on a message-only window of the loop's thread, reported by WM_HOTKEY.
// Windows tells only the press; MOD_NOREPEAT keeps a held key from counting again.
#include "shell/backends/win32/win32_hotkeys.h"

#include <windows.h>

#include <map>
#include <utility>

#include "platform/win32/system_error.h"
#include "shell/backends/win32/win32_backend.h"

namespace shell {
namespace {

// The class of the message-only window that every hot key of this service is registered on and
// reported to.
constexpr wchar_t kHotkeyWindowClass[] = L"TolmerikShellHotkeys";
// Application hot-key ids lie below 0xC000.
constexpr std::uint32_t kLastHotkeyId = 0xBFFF;

// Virtual-key codes of the named keys, in the order of NamedKey.
constexpr UINT kNamedKeyCodes[] = {
    VK_SPACE, VK_RETURN, VK_TAB,   VK_ESCAPE, VK_BACK,      VK_DELETE,     VK_INSERT,    VK_HOME,     VK_END,
    VK_PRIOR, VK_NEXT,   VK_UP,    VK_DOWN,   VK_LEFT,      VK_RIGHT,      VK_OEM_MINUS, VK_OEM_PLUS, VK_OEM_4,
    VK_OEM_6, VK_OEM_5,  VK_OEM_1, VK_OEM_7,  VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_2,     VK_OEM_3,
};
// Each NamedKey needs exactly one code here, at its own position. The assertion stops the build
// when the enum and this table differ in length.
static_assert(std::size(kNamedKeyCodes) == kNamedKeyCount);

// Letters and digits map onto the ASCII codes that Windows uses as their virtual-key codes: Letter
// index 2 gives 'C', Digit index 7 gives '7', Function index 0 gives VK_F1. A Named index past the
// table gives 0, as does a kind the switch does not list.
UINT virtual_key(Key key) {
  switch (key.kind) {
    case Key::Kind::Letter:
      return 'A' + key.index;
    case Key::Kind::Digit:
      return '0' + key.index;
    case Key::Kind::Function:
      return VK_F1 + key.index;
    case Key::Kind::Named:
      return key.index < kNamedKeyCount ? kNamedKeyCodes[key.index] : 0;
  }
  return 0;
}

// Each modifier bit is translated on its own. For example kControl | kShift gives MOD_NOREPEAT |
// MOD_CONTROL | MOD_SHIFT, and no modifier bits still give MOD_NOREPEAT.
UINT hotkey_modifiers(std::uint8_t modifiers) {
  UINT out = MOD_NOREPEAT;
  if (modifiers & kControl) out |= MOD_CONTROL;
  if (modifiers & kAlt) out |= MOD_ALT;
  if (modifiers & kShift) out |= MOD_SHIFT;
  if (modifiers & kSuper) out |= MOD_WIN;
  return out;
}

class Win32Hotkeys final : public HotkeyService {
 public:
  // A service that never grabbed has no window and nothing registered. Otherwise each id still in
  // the map is unregistered before the window is destroyed.
  ~Win32Hotkeys() override {
    if (!window_) return;
    for (const auto& [id, handler] : handlers_) UnregisterHotKey(window_, static_cast<int>(id));
    DestroyWindow(window_);
  }

  // The window is made on the first grab. The handler enters the map only after RegisterHotKey
  // succeeded, so a refused shortcut leaves its id free for the next grab. The returned id is the
  // one release() takes.
  common::Result<std::uint32_t> grab(const Shortcut& shortcut, Handler on_key) override {
    if (auto made = make_window(); !made) return common::fail(std::move(made).error());
    const std::uint32_t id = free_id();
    if (!id) return common::fail("this program holds too many shortcuts");
    if (!RegisterHotKey(window_, static_cast<int>(id), hotkey_modifiers(shortcut.modifiers),
                        virtual_key(shortcut.key))) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return common::fail("another program holds it");
      return common::fail("the system refused the hot key: " + platform::system_error_text(error));
    }
    handlers_.emplace(id, std::move(on_key));
    return id;
  }

  // An unknown or already released id finds nothing to erase, and the system is left alone.
  void release(std::uint32_t id) override {
    if (handlers_.erase(id)) UnregisterHotKey(window_, static_cast<int>(id));
  }

 private:
  common::Status make_window() {
    if (window_) return common::ok();
    window_ = make_message_window(kHotkeyWindowClass, window_proc, this);
    if (!window_) return common::fail("cannot make the hot-key window: " + platform::system_error_text(GetLastError()));
    return common::ok();
  }

  // The lowest id not in use, 0 when all are.
  std::uint32_t free_id() const {
    // handlers_ is ordered by id, so the walk stops at the first gap. With ids 1, 2 and 4 in use
    // it returns 3; with 1 and 2 in use it also returns 3.
    std::uint32_t id = 1;
    for (const auto& [used, handler] : handlers_) {
      if (used != id) break;
      ++id;
    }
    return id <= kLastHotkeyId ? id : 0;
  }

  // WM_HOTKEY carries the registered id in wparam. An id that is no longer in the map, because it
  // was released while the message was queued, is swallowed without a call.
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = static_cast<Win32Hotkeys*>(message_window_owner(hwnd, message, lparam));
    if (self && message == WM_HOTKEY) {
      const auto it = self->handlers_.find(static_cast<std::uint32_t>(wparam));
      if (it != self->handlers_.end()) {
        const Handler on_key = it->second;  // the handler may release its own hot key
        on_key(KeyState::Pressed);
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  // Keyed by the id passed to RegisterHotKey; an entry is added only after that registration
  // succeeded.
  std::map<std::uint32_t, Handler> handlers_;  // by hot-key id
};

}  // namespace

std::unique_ptr<HotkeyService> make_win32_hotkeys() { return std::make_unique<Win32Hotkeys>(); }

}  // namespace shell
