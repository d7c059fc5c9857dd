// System-wide keyboard shortcuts, as a back-end provides them: a grab of one key combination for
// the whole desktop, reported whichever window has the focus.
#pragma once

#include <cstdint>
#include <functional>

#include "common/result.h"
#include "shell/core/shortcut.h"

namespace shell {

enum class KeyState { Pressed, Released };

class HotkeyService {
 public:
  using Handler = std::function<void(KeyState)>;
  virtual ~HotkeyService() = default;

  // Takes `shortcut` for this application. `on_key` runs on the loop's thread at every press,
  // and at every release where the platform reports one (a key held down counts once). Fails
  // with a reason when another program holds the combination or the desktop has no such grabs.
  virtual common::Result<std::uint32_t> grab(const Shortcut& shortcut, Handler on_key) = 0;
  // Gives a grab back; an unknown id is ignored.
  virtual void release(std::uint32_t id) = 0;
};

}  // namespace shell
