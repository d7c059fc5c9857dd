// Shortcut texts: every spelling the page may use, the canonical text each one gets, and the
// errors for texts that are not shortcuts.
#include "shell/core/shortcut.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// One spelling the page may send, and the canonical text its parse should print.
struct Parsed {
  std::string text;
  std::string canonical;
};

// The canonical text orders modifiers Control, Alt, Shift, Super, whatever order they were written
// in. CommandOrControl and its short forms become Control, Option becomes Alt, and Meta, Command
// and Cmd become Super. Names ignore case and spaces around "+", and punctuation keys get names,
// so "Meta+," prints as "Super+Comma".
TEST(Shortcut, SpellingsParseToTheirCanonicalText) {
  const std::vector<Parsed> cases = {
      {"CommandOrControl+Shift+Space", "Control+Shift+Space"},
      {"cmdorctrl+shift+space", "Control+Shift+Space"},
      {"Shift+CmdOrCtrl+SPACE", "Control+Shift+Space"},
      {"Control+A", "Control+A"},
      {"ctrl+a", "Control+A"},
      {"Alt+F4", "Alt+F4"},
      {"Option+f4", "Alt+F4"},
      {"Super+Comma", "Super+Comma"},
      {"Meta+,", "Super+Comma"},
      {"Command+.", "Super+Period"},
      {"Cmd+/", "Super+Slash"},
      {"Super+Alt+Shift+Ctrl+Z", "Control+Alt+Shift+Super+Z"},
      {"F1", "F1"},
      {"f24", "F24"},
      {"F10", "F10"},
      {"Shift+0", "Shift+0"},
      {"Ctrl+9", "Control+9"},
      {"Ctrl + Shift + K", "Control+Shift+K"},
      {"Enter", "Enter"},
      {"Alt+Return", "Alt+Enter"},
      {"Esc", "Escape"},
      {"Escape", "Escape"},
      {"Ctrl+Tab", "Control+Tab"},
      {"Ctrl+Backspace", "Control+Backspace"},
      {"Ctrl+Del", "Control+Delete"},
      {"Ctrl+Insert", "Control+Insert"},
      {"Ctrl+Home", "Control+Home"},
      {"Ctrl+End", "Control+End"},
      {"Ctrl+PageUp", "Control+PageUp"},
      {"Ctrl+pagedown", "Control+PageDown"},
      {"Alt+Up", "Alt+Up"},
      {"Alt+ArrowDown", "Alt+Down"},
      {"Alt+arrowleft", "Alt+Left"},
      {"Alt+Right", "Alt+Right"},
      {"Ctrl+-", "Control+Minus"},
      {"Ctrl+=", "Control+Equal"},
      {"Ctrl+[", "Control+BracketLeft"},
      {"Ctrl+]", "Control+BracketRight"},
      {"Ctrl+\\", "Control+Backslash"},
      {"Ctrl+;", "Control+Semicolon"},
      {"Ctrl+'", "Control+Quote"},
      {"Ctrl+`", "Control+Backquote"},
      {"Ctrl+Backquote", "Control+Backquote"},
  };
  for (const Parsed& c : cases) {
    // Each case is parsed on its own. ASSERT_TRUE stops at the first failure, printing the
    // parser's message, so the dereferences below only run on a success.
    const auto shortcut = parse_shortcut(c.text);
    ASSERT_TRUE(shortcut) << c.text << ": " << shortcut.error().message;
    EXPECT_EQ(shortcut->text(), c.canonical) << c.text;
    // The canonical text names the same shortcut.
    const auto again = parse_shortcut(shortcut->text());
    ASSERT_TRUE(again) << c.canonical;
    EXPECT_EQ(*again, *shortcut) << c.canonical;
  }
}

TEST(Shortcut, PartsAreModifierBitsAndOneKey) {
  const auto quick = parse_shortcut("CommandOrControl+Shift+Space");
  ASSERT_TRUE(quick);
  // Modifiers form a bit set, so CommandOrControl+Shift is the OR of the Control and Shift bits.
  EXPECT_EQ(quick->modifiers, kControl | kShift);
  EXPECT_EQ(quick->key, (Key{Key::Kind::Named, static_cast<std::uint8_t>(NamedKey::Space)}));
  const auto f13 = parse_shortcut("Super+Alt+F13");
  ASSERT_TRUE(f13);
  EXPECT_EQ(f13->modifiers, kSuper | kAlt);
  // Function keys are stored from zero, so F13 is index 12.
  EXPECT_EQ(f13->key, (Key{Key::Kind::Function, 12}));
  // Letters are stored as zero-based alphabet positions, so 'q' is 16 counting a as 0, while
  // digits keep their own value.
  EXPECT_EQ(parse_shortcut("q")->key, (Key{Key::Kind::Letter, 16}));
  EXPECT_EQ(parse_shortcut("7")->key, (Key{Key::Kind::Digit, 7}));
  // Modifiers take part in equality, so the same key with one more modifier is a different
  // shortcut.
  EXPECT_NE(*parse_shortcut("Ctrl+A"), *parse_shortcut("Ctrl+Shift+A"));
}

// One text that is not a shortcut, and the exact error it must give.
struct Refused {
  std::string text;
  std::string error;
};

// Each error quotes the whole input and names one problem. Emptiness, including whitespace only,
// is reported before anything else. A trailing "+" counts as an empty part, not a missing key. A
// duplicate is found after aliases resolve and is named by its canonical word. Function keys must
// be F1 to F24 without leading zeros. A trailing newline is not trimmed the way spaces around "+"
// are.
TEST(Shortcut, TextsThatAreNotShortcutsFailQuotingTheText) {
  const std::vector<Refused> cases = {
      {"", R"(invalid shortcut "": it is empty)"},
      {"   ", R"(invalid shortcut "   ": it is empty)"},
      {"Ctrl+Shift", R"(invalid shortcut "Ctrl+Shift": it has no key after its modifiers)"},
      {"Ctrl+", R"(invalid shortcut "Ctrl+": it has an empty part)"},
      {"+A", R"(invalid shortcut "+A": it has an empty part)"},
      {"Ctrl++A", R"(invalid shortcut "Ctrl++A": it has an empty part)"},
      {"Ctrl+Foo", R"(invalid shortcut "Ctrl+Foo": unknown key "Foo")"},
      {"Hyper+A", R"(invalid shortcut "Hyper+A": unknown modifier "Hyper")"},
      {"A+Ctrl", R"(invalid shortcut "A+Ctrl": the key "A" must come last)"},
      {"A+B", R"(invalid shortcut "A+B": the key "A" must come last)"},
      {"Ctrl+Control+A", R"(invalid shortcut "Ctrl+Control+A": the modifier "Control" is named twice)"},
      {"Ctrl+F0", R"(invalid shortcut "Ctrl+F0": unknown key "F0")"},
      {"Ctrl+F25", R"(invalid shortcut "Ctrl+F25": unknown key "F25")"},
      {"Ctrl+F01", R"(invalid shortcut "Ctrl+F01": unknown key "F01")"},
      {"Ctrl+F1a", R"(invalid shortcut "Ctrl+F1a": unknown key "F1a")"},
      {"Ctrl+AB", R"(invalid shortcut "Ctrl+AB": unknown key "AB")"},
      {"Ctrl+é", "invalid shortcut \"Ctrl+é\": unknown key \"é\""},
      {"Ctrl+Space\n", "invalid shortcut \"Ctrl+Space\n\": unknown key \"Space\n\""},
  };
  for (const Refused& c : cases) {
    const auto shortcut = parse_shortcut(c.text);
    // ASSERT_FALSE stops at the first accepted text, so error() is never read from a success.
    ASSERT_FALSE(shortcut) << c.text;
    EXPECT_EQ(shortcut.error().message, c.error);
  }
}

}  // namespace
}  // namespace shell
