// CPU time spent so far by the UI thread (the one that called remember_ui_thread) and by the whole
// process, in nanoseconds: what the fetch benchmark's page asks both of its programs for.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace bench {

struct CpuTimes {
  std::int64_t thread_ns = 0;
  std::int64_t process_ns = 0;
};

inline pthread_t& ui_thread() {
  static pthread_t thread = pthread_self();
  return thread;
}

inline void remember_ui_thread() { ui_thread() = pthread_self(); }

inline std::int64_t clock_ns(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return -1;
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Read from any thread.
inline CpuTimes cpu_times() {
  clockid_t ui_clock{};
  const std::int64_t thread = pthread_getcpuclockid(ui_thread(), &ui_clock) == 0 ? clock_ns(ui_clock) : -1;
  return CpuTimes{thread, clock_ns(CLOCK_PROCESS_CPUTIME_ID)};
}

}  // namespace bench
