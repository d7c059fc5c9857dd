// Keyboard shortcuts as the page writes them ("CommandOrControl+Shift+Space"): modifiers joined
// with "+" before one key, names compared without regard to case. Each shortcut has one canonical
// text, whatever spelling the page used; the back-ends turn the key into their own key codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace shell {

// Modifier bits. On Linux and Windows "CommandOrControl" is Control and "Command" is Super.
enum Modifier : std::uint8_t {
  kControl = 1,
  kAlt = 2,
  kShift = 4,
  kSuper = 8,
};

// The keys that are not letters, digits or function keys; the punctuation keys are those of a
// US layout. Back-ends keep tables in this order.
enum class NamedKey : std::uint8_t {
  Space,
  Enter,
  Tab,
  Escape,
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  Minus,
  Equal,
  BracketLeft,
  BracketRight,
  Backslash,
  Semicolon,
  Quote,
  Comma,
  Period,
  Slash,
  Backquote,
};
inline constexpr std::size_t kNamedKeyCount = static_cast<std::size_t>(NamedKey::Backquote) + 1;

struct Key {
  enum class Kind : std::uint8_t { Letter, Digit, Function, Named };
  Kind kind = Kind::Named;
  // Letters 0..25 for A..Z, digits 0..9, function keys 0..23 for F1..F24, or a NamedKey.
  std::uint8_t index = 0;
  bool operator==(const Key&) const = default;
};

struct Shortcut {
  std::uint8_t modifiers = 0;  // Modifier bits
  Key key;
  bool operator==(const Shortcut&) const = default;
  // The canonical text: modifiers in the order Control, Alt, Shift, Super, then the key
  // ("Control+Shift+Space", "Alt+F4", "Super+Comma").
  std::string text() const;
};

// Fails with `invalid shortcut "<text>": <reason>`.
common::Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace shell
