/*
 * Starts threads with a description and a stack reservation, and reports whether each body
 * finished without throwing. start_thread hands a heap Start to thread_main, and Win32Thread keeps
 * that Start alive until it is destroyed, so the thread can write to it until it exits. The thread
 * description functions are looked up at run time and are skipped where this Windows lacks them.
 * current_thread_stack_size measures the calling thread's whole stack reservation.
 */
#include "platform/thread.h"

#include <windows.h>

#include "common/utf.h"
#include "platform/win32/system_error.h"
#include "platform/win32/system_function.h"

namespace platform {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

struct Start {
  std::function<void()> body;
  std::string description;
  bool completed = false;
};

// Catches every exception so that none leaves the thread function; completed stays false for a
// body that threw.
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
  // Destroying the thread waits for its body to finish.
  ~Win32Thread() override {
    join();
    CloseHandle(handle_);
  }
  bool join() override {
    if (!joined_) {
      WaitForSingleObject(handle_, INFINITE);
      joined_ = true;
    }
    // completed is read only after the wait, so the thread has already stopped writing it.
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
  HANDLE handle =
      CreateThread(nullptr, stack_size, thread_main, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle) return common::fail(system_error_text(GetLastError()));
  return std::unique_ptr<Thread>(new Win32Thread(handle, std::move(start)));
}

void set_current_thread_description(const std::string& description) {
  // The lookup happens once, and the description is silently skipped where the function is
  // missing.
  static const auto set = system_function<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
  if (!set) return;
  const std::u16string wide = common::utf8_to_utf16(description);
  set(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
}

std::optional<std::string> current_thread_description() {
  static const auto get = system_function<GetThreadDescriptionFn>(L"kernel32.dll", "GetThreadDescription");
  if (!get) return std::nullopt;
  PWSTR text = nullptr;
  if (FAILED(get(GetCurrentThread(), &text)) || !text) return std::nullopt;
  std::string out = common::utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
  // The system allocates the description text, and the caller frees it with LocalFree.
  LocalFree(text);
  return out;
}

// The stack is one reservation: the regions that share the allocation base of a local variable's
// region, summed. The same on every Windows version.
std::optional<std::size_t> current_thread_stack_size() {
  MEMORY_BASIC_INFORMATION region{};
  const int local = 0;
  // The local variable lies in the current stack, so its region's allocation base is the stack
  // reservation's base.
  if (VirtualQuery(&local, &region, sizeof region) == 0) return std::nullopt;
  const PVOID base = region.AllocationBase;
  const auto* at = static_cast<const char*>(base);
  std::size_t size = 0;
  // Walks forward from the base and sums every region with the same allocation base, such as
  // reserved, guard and committed parts. Parts of 0xF0000, 0x3000 and 0xD000 bytes sum to
  // 0x100000, which is 1 MiB.
  while (VirtualQuery(at, &region, sizeof region) != 0 && region.AllocationBase == base) {
    size += region.RegionSize;
    at += region.RegionSize;
  }
  if (size == 0) return std::nullopt;
  return size;
}

}  // namespace platform
