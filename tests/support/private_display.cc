/*
 * Starts Xvfb on a display number it picks itself and, when asked, openbox on that display, then
 * waits for each to be ready before recording the display's name. Xvfb reports its number through
 * a pipe; openbox counts as ready once xprop finds the window-manager check property on the root
 * window. Any failed step leaves name() empty, while the destructor still stops whatever started,
 * window manager first.
 */
#include "tests/support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/support/host_process.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Copies the environment without its DISPLAY entry and appends the private one, so the child sees
// exactly one.
std::vector<std::string> environment_with(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("DISPLAY=")) env.emplace_back(*e);
  env.push_back("DISPLAY=" + display);
  return env;
}

// Reads the display number Xvfb writes to its -displayfd pipe once it accepts clients.
std::string read_display_number(int fd) {
  std::string number;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    // Polls in 100 ms steps so the 20 s limit is checked even when Xvfb writes nothing; a read of
    // zero means Xvfb closed its end. Example: "99\n" is trimmed to "99", giving ":99".
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, std::size_t(got));
    if (number.find('\n') != std::string::npos) break;
  }
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  return number;
}

}  // namespace

PrivateDisplay::PrivateDisplay(const fs::path& log_dir, bool window_manager) {
  fs::create_directories(log_dir);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  // The read end is close-on-exec, so Xvfb inherits only the write end; closing the parent's write
  // end below lets a read see end of file once Xvfb exits.
  fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  server_ =
      spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
            env, log_dir / "xvfb.log");
  close(pipe_fds[1]);
  const std::string number = server_ > 0 ? read_display_number(pipe_fds[0]) : "";
  close(pipe_fds[0]);
  if (number.empty()) return;
  const std::string display = ":" + number;
  if (window_manager) {
    window_manager_ = spawn({"openbox", "--sm-disable"}, environment_with(display), log_dir / "openbox.log");
    // Ready once it has announced itself on the root window.
    const bool ready = wait_until(
        [&] {
          const std::string probe = (log_dir / "wm-check.out").string();
          const pid_t check =
              spawn({"xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"}, env, log_dir / "wm-check.out");
          const bool exited = check > 0 && wait_exit(check, 5s) == 0;
          const bool announced = read_text(probe).find("window id") != std::string::npos;
          // Removed after each try so a later try cannot read an earlier answer.
          fs::remove(probe);
          return exited && announced;
        },
        20s);
    if (!ready) return;
  }
  name_ = display;
}

PrivateDisplay::~PrivateDisplay() {
  stop(window_manager_);
  stop(server_);
}

void PrivateDisplay::stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // When wait_exit returns false within 10 s, SIGKILL follows and waitpid blocks until the process
  // is reaped.
  if (!wait_exit(pid, 10s)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Setting -1 makes a second stop, as the destructor's, do nothing.
  pid = -1;
}

}  // namespace testing_support
