#include "platform/posix/user_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/system_error.h"

namespace platform {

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

}  // namespace platform
