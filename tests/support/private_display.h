// An X display of a test's own: Xvfb on a free display number, with openbox as its window manager
// where the test needs one (moving and maximising windows, focus on map). Both end with the
// object, so nothing the test does reaches the display other tests share.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

class PrivateDisplay {
 public:
  // Logs go to `log_dir`. name() is empty when the display or the window manager did not start.
  PrivateDisplay(const std::filesystem::path& log_dir, bool window_manager);
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":<number>"
  const std::string& name() const { return name_; }

 private:
  void stop(pid_t& pid);
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string name_;
};

}  // namespace testing_support
