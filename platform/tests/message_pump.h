// For tests: lets the calling thread's system messages run, as an event loop would. On Windows the
// hand-over window only receives while its thread pumps; elsewhere this only waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/random.h"

namespace platform::testing {

inline void pump_messages(std::chrono::milliseconds wait) {
#ifdef _WIN32
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait.count()), QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
#else
  std::this_thread::sleep_for(wait);
#endif
}

// An identifier no other test run uses, so tests running side by side do not meet.
inline std::string unique_identifier(const std::string& stem) {
  std::uint8_t bytes[6] = {};
  fill_random(bytes);
  std::string id = "com.example." + stem + "-";
  for (std::uint8_t b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    id += hex;
  }
  return id;
}

}  // namespace platform::testing
