// The headless back-end's system-wide shortcuts: grabs are recorded, other programs' grabs and a
// desktop without global shortcuts are set by the test, and key presses are made by the test.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/core/hotkey_service.h"

namespace shell {

class HeadlessHotkeys final : public HotkeyService {
 public:
  common::Result<std::uint32_t> grab(const Shortcut& shortcut, Handler on_key) override;
  void release(std::uint32_t id) override;

  // The canonical texts of the grabs in force, in text order.
  std::vector<std::string> grabbed() const;
  // The user presses or releases a combination (by canonical text); false when no grab has it.
  bool key(const std::string& canonical, KeyState state = KeyState::Pressed);

  // Combinations other programs hold, by canonical text.
  std::set<std::string> held_elsewhere;
  // When set, every grab fails with this reason, as on a desktop without global shortcuts.
  std::optional<std::string> unavailable;
  // Every grab and release, in order: "grab Control+Q", "release Control+Q".
  std::vector<std::string> operations;

 private:
  struct Grab {
    std::string text;
    Handler on_key;
  };
  std::map<std::uint32_t, Grab> grabs_;
  std::uint32_t next_id_ = 1;
};

}  // namespace shell
