/*
 * Replaces a running program's executable with an update file and restarts into it. install_update
 * copies the update into a hidden temporary file in the executable's own folder and gives it the
 * old file's permission bits. It then flushes the file and renames it over the executable, so the
 * path names either the whole old file or the whole new one. start_installed_update then execs
 * that path. make_private_folder stands apart: it makes a uniquely named folder under TMPDIR or
 * /tmp.
 */
#include "platform/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

common::Failure<common::Error> errno_failure(const std::string& what) {
  return common::fail(what + ": " + std::strerror(errno));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failure (a delayed write error shows up here).
  bool close() {
    const int fd = fd_;
    // The field is cleared first so the destructor cannot close the same number again after the
    // system may have reused it.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

common::Status copy_all(int from, int to) {
  // A 1 MiB buffer; the inner loop finishes short writes, so a read of 1048576 bytes written 65536
  // at a time takes sixteen writes.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return common::ok();
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure("cannot read the update");
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno_failure("cannot write the new executable");
      }
      done += written;
    }
  }
}

// Writes the update into `out` (a new file beside the old executable) with `mode`.
common::Status write_beside(const std::filesystem::path& update, FileDescriptor& out, mode_t mode) {
  const FileDescriptor in(::open(update.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno_failure("cannot open the update");
  if (auto status = copy_all(in.get(), out.get()); !status) return status;
  if (::fchmod(out.get(), mode) != 0) return errno_failure("cannot set the new executable's permissions");
  // Flushed before install_update renames it, so the executable's name never points at data not
  // yet on disk.
  if (::fsync(out.get()) != 0) return errno_failure("cannot flush the new executable to disk");
  if (!out.close()) return errno_failure("cannot write the new executable");
  return common::ok();
}

}  // namespace

common::Result<std::filesystem::path> make_private_folder(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the folder's real path.
  std::string pattern =
      (base && *base ? std::string(base) : std::string("/tmp")) + "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return errno_failure("cannot make a temporary folder");
  return std::filesystem::path(pattern);
}

common::Result<UpdateFile> install_update(const std::filesystem::path& update,
                                          const std::filesystem::path& executable) {
  struct stat old {};
  if (::stat(executable.c_str(), &old) != 0)
    return errno_failure("cannot find the running executable " + executable.string());
  // The temporary file sits in the executable's folder so the rename stays on one file system and
  // swaps the name in one step; the leading dot hides it.
  std::string temporary =
      (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return errno_failure("cannot write beside " + executable.string());
  // 07777 keeps the old file's permission, set-id and sticky bits and drops its file-type bits.
  auto status = write_beside(update, out, old.st_mode & 07777);
  if (status && ::rename(temporary.c_str(), executable.c_str()) != 0)
    status = errno_failure("cannot put the new executable in place of " + executable.string());
  if (!status) {
    ::unlink(temporary.c_str());
    return common::fail(std::move(status).error());
  }
  // The rename itself reaches the disk with its folder.
  const FileDescriptor folder(::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort only: a folder that cannot be opened or flushed does not undo the finished
  // install.
  if (folder.get() >= 0) (void)::fsync(folder.get());
  return UpdateFile::no_longer_needed;
}

// CLOSE_RANGE_CLOEXEC marks descriptors 3 and up close-on-exec rather than closing them now, so
// they stay usable if execv fails; standard input, output and error pass to the new program.
common::Status start_installed_update(const std::filesystem::path& executable) {
  // Whatever this process has open must not leak into the new one.
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  const std::string path = executable.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  // execv returns only when it failed.
  return errno_failure("cannot start the new version " + path);
}

}  // namespace platform
