#include "platform/thread.h"

#include <windows.h>

#include "common/utf.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class Fn>
Fn kernel32_function(const char* name) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel32, name))) : nullptr;
}

struct Start {
  std::function<void()> body;
  std::string description;
  bool completed = false;
};

DWORD WINAPI thread_main(LPVOID arg) {
  auto* start = static_cast<Start*>(arg);
  set_current_thread_description(start->description);
  try {
    start->body();
    start->completed = true;
  } catch (...) {
    start->completed = false;
  }
  return 0;
}

class Win32Thread final : public Thread {
 public:
  Win32Thread(HANDLE handle, std::unique_ptr<Start> start) : handle_(handle), start_(std::move(start)) {}
  ~Win32Thread() override {
    join();
    CloseHandle(handle_);
  }
  bool join() override {
    if (!joined_) {
      WaitForSingleObject(handle_, INFINITE);
      joined_ = true;
    }
    return start_->completed;
  }

 private:
  HANDLE handle_;
  std::unique_ptr<Start> start_;
  bool joined_ = false;
};

}  // namespace

common::Result<std::unique_ptr<Thread>> start_thread(const std::string& description, std::size_t stack_size,
                                                     std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{std::move(body), description, false});
  HANDLE handle = CreateThread(nullptr, stack_size, thread_main, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle) return common::fail(system_error_text(GetLastError()));
  return std::unique_ptr<Thread>(new Win32Thread(handle, std::move(start)));
}

void set_current_thread_description(const std::string& description) {
  static const auto set = kernel32_function<SetThreadDescriptionFn>("SetThreadDescription");
  if (!set) return;
  const std::u16string wide = common::utf8_to_utf16(description);
  set(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
}

std::optional<std::string> current_thread_description() {
  static const auto get = kernel32_function<GetThreadDescriptionFn>("GetThreadDescription");
  if (!get) return std::nullopt;
  PWSTR text = nullptr;
  if (FAILED(get(GetCurrentThread(), &text)) || !text) return std::nullopt;
  std::string out = common::utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return out;
}

std::optional<std::size_t> current_thread_stack_size() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  if (high <= low) return std::nullopt;
  return static_cast<std::size_t>(high - low);
}

}  // namespace platform
