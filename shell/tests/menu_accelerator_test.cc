// Accelerators as pages write them, and as menus show them.
#include "shell/core/menu_accelerator.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// valid defaults to true, so rows that parse leave it out; for rows that fail, shown holds the
// expected error message.
struct Case {
  std::string text;
  std::string shown;  // the menu's form, or the error's text
  bool valid = true;
};

TEST(MenuAccelerator, ReadsModifiersAndKeysAndShowsThemInOneOrder) {
  // Modifier names are read without regard to case and with aliases such as CmdOrCtrl, Option and
  // Meta, and they are shown as Ctrl, Alt, Shift, Super in that order. Keys get one spelling each,
  // so Esc becomes Escape and + becomes Plus. Only F1 to F24 are function keys, and a modifier in
  // the key's place is an unknown key.
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Q", "Ctrl+Q"},
      {"commandorcontrol+shift+n", "Ctrl+Shift+N"},
      {"Shift+Alt+Control+Super+F12", "Ctrl+Alt+Shift+Super+F12"},
      {"Option+Cmd+0", "Alt+Super+0"},
      {"Meta+Esc", "Super+Escape"},
      {"Ctrl++", "Ctrl+Plus"},
      {"Ctrl+-", "Ctrl+Minus"},
      {"PageDown", "PageDown"},
      {"ctrl+ArrowUp", "Ctrl+Up"},
      {"Alt+Return", "Alt+Enter"},
      {"F24", "F24"},
      {"F25", "unknown accelerator key F25", false},
      {"F0", "unknown accelerator key F0", false},
      {"Ctrl+", "an accelerator needs a key", false},
      {"", "an accelerator needs a key", false},
      {"Hyper+A", "unknown accelerator modifier Hyper", false},
      {"Ctrl+Shift", "unknown accelerator key Shift", false},
      {"Ctrl+ä", "unknown accelerator key ä", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    // ASSERT ends the test here, so the next line never dereferences a missing value or reads an
    // error that is not there.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    EXPECT_EQ(c.valid ? accelerator_text(*parsed) : parsed.error().message, c.shown) << c.text;
  }
}

}  // namespace
}  // namespace shell
