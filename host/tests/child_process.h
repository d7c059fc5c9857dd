// For tests: starts another program of the build (a real process) and waits for its exit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>

#include "common/command_line.h"
#include "common/utf.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// posix_spawn is given the parent's environment, so the child inherits it.
extern char** environ;
#endif

namespace host::testing {

// `name` beside the running test executable, with the same extension.
inline std::string sibling_program(const std::string& name) {
  const std::string self = platform::executable_path();
  const std::size_t slash = self.find_last_of("/\\");
  const std::size_t dot = self.find_last_of('.');
  // The dot counts only after the last separator. For "/b/t" this gives "/b/name", and for
  // "C:\b\t.exe" it gives "C:\b\name.exe". With no separator, slash is npos, slash + 1 wraps to 0,
  // and the result is `name` alone.
  const std::string extension = dot != std::string::npos && dot > slash ? self.substr(dot) : "";
  return self.substr(0, slash + 1) + name + extension;
}

// Owns at most one running child process, and is move-only so only one owner can kill or reap it.
// A null or zero handle_ means there is no process, and stop() and wait() treat it that way. The
// destructor kills a child that was never waited for.
class ChildProcess {
 public:
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Starts with the default empty handle_ and swaps, so the moved-from object ends up empty and
  // its destructor stops nothing.
  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  // Swapping hands this object's old process to `other`, which stops it when `other` is destroyed.
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~ChildProcess() { stop(); }

  // Starts `program` with `args` after the program path.
  static std::optional<ChildProcess> start(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess child;
#ifdef _WIN32
    // The quoted program path comes first on the line, because the child reads its argv[0] from
    // this line.
    std::u16string line = common::quote_command_line_argument(common::utf8_to_utf16(program));
    for (const std::string& arg : args) {
      line.push_back(u' ');
      line.append(common::quote_command_line_argument(common::utf8_to_utf16(arg)));
    }
    const std::u16string path = common::utf8_to_utf16(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The program path is passed as the application name, so no search path is used; FALSE means
    // the child inherits no handles.
    if (!CreateProcessW(reinterpret_cast<LPCWSTR>(path.c_str()), reinterpret_cast<LPWSTR>(line.data()), nullptr,
                        nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return std::nullopt;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    child.handle_ = info.hProcess;
#else
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers reach into `all`, which outlives the posix_spawn call; argv[0] is the program
    // path, and the list ends with a null.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // On failure `child` still holds 0, so its destructor does nothing.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    child.handle_ = pid;
#endif
    return child;
  }

  // The exit code, or nullopt when the process did not end within `bound` (it is then stopped).
  std::optional<int> wait(std::chrono::milliseconds bound) {
#ifdef _WIN32
    // A timeout, a failed wait or a missing process all end in stop().
    if (!handle_ || WaitForSingleObject(handle_, static_cast<DWORD>(bound.count())) != WAIT_OBJECT_0) {
      stop();
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    CloseHandle(handle_);
    handle_ = nullptr;
    return static_cast<int>(code);
#else
    const auto until = std::chrono::steady_clock::now() + bound;
    while (handle_ > 0) {
      int status = 0;
      // WNOHANG makes this a poll, checked about every 10 ms until the deadline.
      if (waitpid(handle_, &status, WNOHANG) == handle_) {
        handle_ = 0;
        // A child killed by a signal reports 128 plus its number; SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      // The deadline is checked after a poll, so a zero bound still looks once.
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return std::nullopt;
#endif
  }

 private:
  ChildProcess() = default;

  void stop() {
#ifdef _WIN32
    if (!handle_) return;
    // Exit code 99, then up to 5 s for the process to end before the handle is closed.
    TerminateProcess(handle_, 99);
    WaitForSingleObject(handle_, 5000);
    CloseHandle(handle_);
    handle_ = nullptr;
#else
    if (handle_ <= 0) return;
    kill(handle_, SIGKILL);
    // The blocking waitpid reaps the killed child so no zombie is left.
    waitpid(handle_, nullptr, 0);
    handle_ = 0;
#endif
  }

#ifdef _WIN32
  HANDLE handle_ = nullptr;
#else
  pid_t handle_ = 0;
#endif
};

}  // namespace host::testing
