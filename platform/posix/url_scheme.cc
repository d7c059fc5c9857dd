#include "platform/url_scheme.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/desktop_entry.h"
#include "platform/process.h"

namespace platform {
namespace {

common::Failure<common::Error> errno_failure(const std::string& what) {
  return common::fail(what + ": " + std::strerror(errno));
}

// A base directory of the XDG base-directory scheme: the variable when it holds an absolute path,
// else the fallback under the home directory.
std::string base_directory(const char* variable, const char* under_home) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  std::string home;
  if (const char* value = std::getenv("HOME"); value && value[0] == '/') {
    home = value;
  } else if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  }
  return home.empty() ? std::string() : home + under_home;
}

// mkdir -p; new folders are private to the user, as the base-directory scheme asks.
common::Status make_directories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno_failure("cannot create " + prefix);
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno_failure("cannot read " + path);
  if (!S_ISDIR(info.st_mode)) return common::fail(path + " is not a folder");
  return common::ok();
}

// Writes through a temporary file and a rename, so a reader never sees half a file. A symbolic
// link (a managed dotfile) is followed, not replaced.
common::Status write_file(const std::string& path, std::string_view content) {
  std::string target = path;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return errno_failure("cannot follow " + path);
    target = resolved;
  }
  const std::string temporary = target + ".tmp-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno_failure("cannot write " + temporary);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const common::Status failure = errno_failure("cannot write " + temporary);
      close(fd);
      unlink(temporary.c_str());
      return failure;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 || rename(temporary.c_str(), target.c_str()) != 0) {
    const common::Status failure = errno_failure("cannot write " + target);
    unlink(temporary.c_str());
    return failure;
  }
  return common::ok();
}

common::Result<std::string> read_file_if_any(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return common::fail("cannot read " + path + ": " + std::strerror(errno));
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string reason = std::strerror(errno);
      close(fd);
      return common::fail("cannot read " + path + ": " + reason);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

// Identifier and scheme become parts of a desktop file name.
bool is_name_text(std::string_view text) {
  if (text.empty() || text.front() == '.') return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// Found once per process, like the path written into the Windows registry.
const std::string& registered_executable() {
  static const std::string path = executable_path();
  return path;
}

}  // namespace

common::Status register_url_scheme(std::string_view scheme, std::string_view identifier) {
  if (!is_name_text(scheme) || !is_name_text(identifier)) return common::fail("invalid scheme or identifier");
  if (registered_executable().empty()) return common::fail("the executable path cannot be read");
  auto program = desktop_exec_program(registered_executable());
  if (!program) return common::fail(std::move(program).error());

  const std::string data_home = base_directory("XDG_DATA_HOME", "/.local/share");
  const std::string config_home = base_directory("XDG_CONFIG_HOME", "/.config");
  if (data_home.empty() || config_home.empty()) return common::fail("no home folder");

  const std::string applications = data_home + "/applications";
  const std::string desktop_id = std::string(identifier) + "-" + std::string(scheme) + "-handler.desktop";
  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(identifier) +
                            "\nExec=" + *program + " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + ";\n";
  if (auto s = make_directories(applications); !s) return s;
  if (auto s = write_file(applications + "/" + desktop_id, entry); !s) return s;

  if (auto s = make_directories(config_home); !s) return s;
  const std::string list_path = config_home + "/mimeapps.list";
  auto list = read_file_if_any(list_path);
  if (!list) return common::fail(std::move(list).error());
  return write_file(list_path, with_default_handler(*list, mime, desktop_id));
}

}  // namespace platform
