// Threads with an explicit stack size and a description the system shows in debuggers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace platform {

class Thread {
 public:
  virtual ~Thread() = default;
  // Waits for the thread's end. True when the body returned, false when it ended by a failure
  // (an exception escaping the body).
  virtual bool join() = 0;
};

// Starts `body` on a new thread with `stack_size` bytes of stack and the given description.
// The error is the system's text for why the thread could not be made.
common::Result<std::unique_ptr<Thread>> start_thread(const std::string& description, std::size_t stack_size,
                                                     std::function<void()> body);

void set_current_thread_description(const std::string& description);
// What the system reports for the calling thread, where it lets us read it.
std::optional<std::string> current_thread_description();
// The calling thread's stack size in bytes, where the system lets us read it.
std::optional<std::size_t> current_thread_stack_size();

}  // namespace platform
