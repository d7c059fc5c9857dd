/*
 * Starts programs with posix_spawnp under an exact environment and an output file, and polls them
 * for their exit. HostSandbox builds a run's folders and writes a shell script named xdg-open into
 * root/bin. environment() puts that folder first on PATH and sets E2E_OPEN_LOG, so each open
 * request the host makes appends one line to opened.log, which opened() reads back. Processes
 * started through launch are recorded, so the destructor can kill those still running.
 */
#include "tests/support/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>


extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is tried before the clock, so a condition that already holds returns at once, and
// it is tried once more after the last sleep before false is returned.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The log is opened as standard output in append mode and duplicated onto standard error, so
  // both streams land in the same file.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  std::optional<int> code;
  wait_until(
      [&] {
        int status = 0;
        // waitpid also returns -1 for an unknown pid; that counts as not ended, and the wait runs
        // to its timeout.
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        // A signal maps to 128 plus its number, for example SIGKILL (9) gives 137.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  return code;
}

std::optional<std::string> run_tool(const std::vector<std::string>& argv, const fs::path& scratch) {
  const fs::path out = scratch / "tool.out";
  // The old output is removed first, so a failed spawn or a silent tool cannot hand back a
  // previous run's text.
  fs::remove(out);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const pid_t pid = spawn(argv, env, out);
  if (pid < 0) return std::nullopt;
  const auto code = wait_exit(pid, 20s);
  // A tool that outlives 20 s is killed and reaped, so it leaves no zombie behind.
  if (!code) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // An empty optional also compares unequal to 0, so a timeout gives nothing just as a nonzero
  // exit does.
  if (code != 0) return std::nullopt;
  return read_text(out);
}

HostSandbox::HostSandbox(fs::path root) : root_(std::move(root)) {
  // The root is emptied before its folders are made, so files left by an earlier run are gone.
  fs::remove_all(root_);
  for (const char* sub : {"home", "config", "data", "cache", "bin"}) fs::create_directories(root_ / sub);
  char runtime[] = "/tmp/tolmerik-run-XXXXXX";
  // When mkdtemp fails, runtime_ stays empty and the destructor removes nothing.
  if (mkdtemp(runtime)) runtime_ = runtime;
  const fs::path opener = root_ / "bin" / "xdg-open";
  // The script joins all its arguments into one line, so each open request is exactly one line of
  // opened.log.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$E2E_OPEN_LOG\"\n";
  // owner_all includes the execute bit that PATH lookup needs.
  fs::permissions(opener, fs::perms::owner_all);
}

HostSandbox::~HostSandbox() {
  for (pid_t pid : started_)
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  if (!runtime_.empty()) fs::remove_all(runtime_);
}

std::vector<std::string> HostSandbox::environment() const {
  static const std::vector<std::string> replaced = {
      "HOME=",         "XDG_CONFIG_HOME=",          "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "PATH=",
      "E2E_OPEN_LOG=", "DBUS_SESSION_BUS_ADDRESS=", "NO_AT_BRIDGE="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    bool keep = true;
    // Every variable on the list is dropped from the inherited environment, so the values appended
    // below are the only ones.
    for (const auto& prefix : replaced) keep = keep && !var.starts_with(prefix);
    if (keep) env.emplace_back(var);
  }
  const char* path = std::getenv("PATH");
  env.push_back("HOME=" + (root_ / "home").string());
  env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
  env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
  // When PATH is unset, a plain system path follows the sandbox's bin folder.
  env.push_back("PATH=" + (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.push_back("E2E_OPEN_LOG=" + (root_ / "opened.log").string());
  env.push_back("NO_AT_BRIDGE=1");
  // No session bus unless the test brought one: nothing may start one (GIO would launch a
  // daemon that stays).
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                (session_bus_.empty() ? "unix:path=" + (runtime_ / "no-bus").string() : session_bus_));
  return env;
}

std::vector<std::string> HostSandbox::opened() const {
  std::vector<std::string> lines;
  std::istringstream in(read_text(root_ / "opened.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

pid_t HostSandbox::launch(const std::string& program, const std::vector<std::string>& args,
                          const std::string& log_name) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = spawn(argv, environment(), root_ / log_name);
  if (pid > 0) started_.push_back(pid);
  return pid;
}

}  // namespace testing_support
