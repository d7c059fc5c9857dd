// The key combination a menu item shows beside its text ("Ctrl+Shift+Q"). Menus only show it;
// pressing it is the page's business.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace shell {

struct Accelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  // The key's canonical name: "A" to "Z", "0" to "9", "F1" to "F24", or one of the named keys
  // ("Space", "Enter", "Escape", "Delete", "Up", "Plus", ...).
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Reads "Modifier+...+Key", case-insensitively: CmdOrCtrl, CommandOrControl, Ctrl, Control, Alt,
// Option, Shift, Super, Meta, Cmd and Command (the last four meaning the Super key here).
common::Result<Accelerator> parse_accelerator(std::string_view text);

// The form shown in a menu: "Ctrl+Alt+Shift+Super+Key".
std::string accelerator_text(const Accelerator& accelerator);

}  // namespace shell
