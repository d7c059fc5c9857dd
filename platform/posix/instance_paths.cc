/*
 * Works out where the single-instance lock file and the hand-over socket live, and passes the
 * socket's path through the lock file. Every location is checked to be a directory owned by this
 * user that no one else may enter. A first process calls make_channel_location and then
 * publish_channel. A later process calls published_channel to find the socket.
 */
#include "platform/posix/instance_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/posix/system_error.h"

namespace platform {
namespace {

// What the lock file may hold: one path and its newline.
constexpr std::size_t kMaxPublishedBytes = sizeof(sockaddr_un{}.sun_path) + 1;

// lstat does not follow a symbolic link, so a link to a directory is refused. Mode 0700 passes;
// 0750 fails on the group bits.
bool is_private_directory(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

// Everything before the last slash: "/tmp/a-sic-X/socket" gives "/tmp/a-sic-X". A path without a
// slash comes back whole.
std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

common::Result<std::string> runtime_directory() {
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/' && is_private_directory(value))
    return std::string(value);
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
  const std::string folder = base + "/runtime-" + std::to_string(geteuid());
  // An existing folder is accepted here and then checked, so a folder made by someone else, or
  // with wider rights, is refused.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno_failure("cannot create " + folder);
  if (!is_private_directory(folder)) return common::fail(folder + " is not a private folder of this user");
  return folder;
}

common::Result<std::string> instance_object_path(const std::string& identifier, std::string_view suffix) {
  const std::string name = identifier + std::string(suffix);
  // NAME_MAX applies to the identifier with its suffix, so a short identifier can still fail once
  // the suffix is added.
  if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos ||
      identifier.find('\0') != std::string::npos || name.size() > NAME_MAX)
    return common::fail("the identifier cannot name a file: " + identifier);
  auto folder = runtime_directory();
  if (!folder) return folder;
  return *folder + "/" + name;
}

bool fits_socket_address(std::string_view path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

common::Result<ChannelLocation> make_channel_location(const std::string& identifier) {
  auto beside_lock = instance_object_path(identifier, "-sic");
  if (!beside_lock) return common::fail(std::move(beside_lock).error());
  // A socket and folder of an earlier first process that ended without removing them.
  if (auto earlier = published_channel(identifier); earlier && *earlier != *beside_lock) {
    const auto runtime = runtime_directory();
    remove_channel_location({*earlier, runtime && folder_of(*earlier) == *runtime ? "" : folder_of(*earlier)});
  }
  if (fits_socket_address(*beside_lock)) return ChannelLocation{*beside_lock, ""};

  // /tmp is short, and the folder is made afresh, private to this user, so nobody can have put
  // anything there before us.
  std::string folder = "/tmp/" + identifier.substr(0, 64) + "-sic-XXXXXX";
  if (!mkdtemp(folder.data())) return errno_failure("cannot create a folder for the hand-over socket");
  return ChannelLocation{folder + "/socket", folder};
}

void remove_channel_location(const ChannelLocation& location) {
  unlink(location.socket.c_str());
  if (!location.own_folder.empty()) rmdir(location.own_folder.c_str());
}

common::Status publish_channel(const std::string& identifier, std::string_view socket_path) {
  auto lock = instance_object_path(identifier, "-sim");
  if (!lock) return common::fail(std::move(lock).error());
  // Without O_CREAT: the lock file must already exist, as made by acquire_instance_lock.
  // O_NOFOLLOW refuses a symbolic link in its place.
  const int fd = open(lock->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno_failure("cannot open " + *lock);
  // Readers see no text or all of it: the file is emptied, then written at once.
  std::string line(socket_path);
  if (!line.empty()) line.push_back('\n');
  const bool written = ftruncate(fd, 0) == 0 &&
                       (line.empty() || pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()));
  const common::Status status = written ? common::ok() : common::Status(errno_failure("cannot write " + *lock));
  close(fd);
  return status;
}

common::Result<std::string> published_channel(const std::string& identifier) {
  auto lock = instance_object_path(identifier, "-sim");
  if (!lock) return common::fail(std::move(lock).error());
  const int fd = open(lock->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno_failure("cannot open " + *lock);
  // One byte more than the limit is read, so that content longer than the limit shows up as n >
  // kMaxPublishedBytes and is refused.
  std::vector<char> buffer(kMaxPublishedBytes + 1);
  const ssize_t n = pread(fd, buffer.data(), buffer.size(), 0);
  close(fd);
  // Empty content, content over the limit, or content without the final newline counts as nothing
  // published. This is what happens while the file is emptied, or after the path was withdrawn.
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxPublishedBytes || buffer[static_cast<std::size_t>(n) - 1] != '\n')
    return common::fail("no hand-over socket is published in " + *lock);
  std::string path(buffer.data(), static_cast<std::size_t>(n) - 1);
  if (path.empty() || path.front() != '/' || !fits_socket_address(path) || path.find('\0') != std::string::npos ||
      path.find('\n') != std::string::npos)
    return common::fail("not a socket path: " + path);
  // Checked before connecting, so a socket in a folder others may write to is never used.
  if (!is_private_directory(folder_of(path))) return common::fail(folder_of(path) + " is not a private folder");
  return path;
}

}  // namespace platform
