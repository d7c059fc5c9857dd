/*
 * Keeps a single running instance per identifier and lets a later process hand data to it. The
 * first process creates and owns a named mutex whose name ends in "-sim". It also opens a hidden
 * window with class suffix "-sic" and title suffix "-siw". hand_over in a later process finds that
 * window and sends the data as WM_COPYDATA, which WindowChannel passes to the receiver on the
 * window's thread.
 */
#include "platform/single_instance.h"

#include <windows.h>

#include "common/utf.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

// The suffix is appended in UTF-8 before conversion.
std::u16string wide_name(const std::string& identifier, const char* suffix) {
  return common::utf8_to_utf16(identifier + suffix);
}

LPCWSTR wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

class MutexLock final : public InstanceLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  // ReleaseMutex succeeds only on the thread that owns the mutex, so the lock should be destroyed
  // on the thread that acquired it.
  ~MutexLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

// The hand-over window: it shows nothing and exists so that a later process finds it by class
// and title. Its WM_COPYDATA arrives on the thread that made it, the main thread.
class WindowChannel final : public HandOverChannel {
 public:
  WindowChannel(HandOverReceiver receive, std::u16string class_name)
      : receive_(std::move(receive)), class_name_(std::move(class_name)) {}
  ~WindowChannel() override {
    if (window_) DestroyWindow(window_);
    // The class can be unregistered only after its window is destroyed, hence this order.
    UnregisterClassW(wide(class_name_), GetModuleHandleW(nullptr));
  }

  common::Status open(const std::u16string& title) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WindowChannel::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = wide(class_name_);
    // An already registered class is accepted, so the same class can be reused.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return common::fail(system_error_text(GetLastError()));
    window_ =
        CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, wide(class_name_),
                        wide(title), 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window_) return common::fail(system_error_text(GetLastError()));
    // Stores the object pointer so procedure can find it. A WM_COPYDATA arriving before this point
    // sees a null pointer and is ignored.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The style is replaced after creation. The window is zero-sized, layered and transparent, so
    // being visible still shows nothing.
    SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    return common::ok();
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_COPYDATA) return DefWindowProcW(window, message, wparam, lparam);
    auto* self = reinterpret_cast<WindowChannel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // Data over kMaxHandOverBytes is dropped, and a null pointer is accepted only when the size is
    // zero.
    if (self && copy && copy->cbData <= kMaxHandOverBytes && (copy->cbData == 0 || copy->lpData)) {
      // Nothing may unwind through the system's frames.
      try {
        HandOverMessage received{copy->dwData, std::string(static_cast<const char*>(copy->lpData), copy->cbData)};
        self->receive_(std::move(received));
      } catch (...) {
      }
    }
    // Returns 1 even when the message was dropped or the receiver threw.
    return 1;
  }

  HandOverReceiver receive_;
  std::u16string class_name_;
  HWND window_ = nullptr;
};

}  // namespace

common::Result<std::unique_ptr<InstanceLock>> acquire_instance_lock(const std::string& identifier) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(wide_name(identifier, "-sim")));
  // The error is read at once because ERROR_ALREADY_EXISTS comes with a valid handle.
  const DWORD error = GetLastError();
  if (!mutex) return common::fail(system_error_text(error));
  // Another process holds the name, so the handle is closed and an empty lock tells the caller
  // this is not the first instance.
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return std::unique_ptr<InstanceLock>();
  }
  return std::unique_ptr<InstanceLock>(std::make_unique<MutexLock>(mutex));
}

common::Result<std::unique_ptr<HandOverChannel>> open_hand_over_channel(const std::string& identifier,
                                                                        HandOverReceiver receive, MainThreadPost,
                                                                        HandOverChannelOptions) {
  auto channel = std::make_unique<WindowChannel>(std::move(receive), wide_name(identifier, "-sic"));
  if (auto status = channel->open(wide_name(identifier, "-siw")); !status)
    return common::fail(std::move(status).error());
  return std::unique_ptr<HandOverChannel>(std::move(channel));
}

HandOverOutcome hand_over(const std::string& identifier, std::uint64_t data_id, std::string_view data) {
  const std::u16string class_name = wide_name(identifier, "-sic");
  const std::u16string title = wide_name(identifier, "-siw");
  HandOverOutcome outcome;
  HWND window = nullptr;
  // Tries up to kHandOverSearchTries times, with a pause after each miss, including the last one.
  while (outcome.tries < kHandOverSearchTries) {
    ++outcome.tries;
    window = FindWindowW(wide(class_name), wide(title));
    if (window) break;
    Sleep(static_cast<DWORD>(kHandOverSearchPause.count()));
  }
  if (!window) return outcome;
  outcome.found = true;

  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Lets the receiving process bring its own window to the front.
  if (owner != 0) AllowSetForegroundWindow(owner);

  COPYDATASTRUCT copy{};
  copy.dwData = static_cast<ULONG_PTR>(data_id);
  copy.cbData = static_cast<DWORD>(data.size());
  // Empty data is sent with a null pointer, which the receiver's check allows for a zero size.
  copy.lpData = data.empty() ? nullptr : const_cast<char*>(data.data());
  DWORD_PTR answer = 0;
  // Zero means a timeout or a failed send, so answered only tells whether the message was
  // processed; the reply value is not read.
  outcome.answered = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL,
                                         static_cast<UINT>(kHandOverTimeout.count()), &answer) != 0;
  return outcome;
}

}  // namespace platform
