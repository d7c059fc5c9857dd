// For Linux tests: $XDG_RUNTIME_DIR set to a private folder whose path is 104 characters long, too
// long for a socket address beside it, for this process and those it starts, until the object
// goes; the folder is removed then.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform::testing {

class LongRuntimeFolder {
 public:
  static constexpr std::size_t kLength = 104;

  LongRuntimeFolder() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
    char base[] = "/tmp/runtime-long-XXXXXX";
    if (!mkdtemp(base)) return;
    base_ = base;
    std::string folder = base_ + "/";
    while (folder.size() < kLength) folder += 'r';
    if (mkdir(folder.c_str(), 0700) != 0) return;
    folder_ = folder;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  ~LongRuntimeFolder() {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    if (!base_.empty()) (void)!std::system(("rm -rf '" + base_ + "'").c_str());
  }
  LongRuntimeFolder(const LongRuntimeFolder&) = delete;
  LongRuntimeFolder& operator=(const LongRuntimeFolder&) = delete;

  // Empty when it could not be made.
  const std::string& path() const { return folder_; }

 private:
  std::optional<std::string> saved_;
  std::string base_;
  std::string folder_;
};

}  // namespace platform::testing
