// Running the host executable (and other programs) from a test or a benchmark on Linux: each run
// gets home, configuration, data, cache and runtime folders of its own, no session bus, and an
// xdg-open that records what it is asked to open instead of opening it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
std::string read_text(const std::filesystem::path& path);

// Starts `argv` (found on PATH) with exactly `env`, standard output and error going to `log`.
// -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& log);
// The exit code (128 + signal for a signal), or nothing when it did not end in time.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout);
// Runs a tool to its end (at most 20 s) and returns its standard output; nothing when it fails.
std::optional<std::string> run_tool(const std::vector<std::string>& argv, const std::filesystem::path& scratch);

class HostSandbox {
 public:
  // Folders under `root` (emptied first); the runtime folder is a private one of its own under
  // /tmp.
  explicit HostSandbox(std::filesystem::path root);
  ~HostSandbox();
  HostSandbox(const HostSandbox&) = delete;
  HostSandbox& operator=(const HostSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // This process's environment with the sandbox's folders in place of the user's.
  std::vector<std::string> environment() const;
  // Every text the host asked the desktop to open, in order.
  std::vector<std::string> opened() const;
  // Starts `program` with `args`, its output appended to root/log_name; ended at the latest when
  // the sandbox goes.
  pid_t launch(const std::string& program, const std::vector<std::string>& args, const std::string& log_name);

 private:
  std::filesystem::path root_;
  std::filesystem::path runtime_;
  std::vector<pid_t> started_;
};

}  // namespace testing_support
