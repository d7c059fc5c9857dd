/*
 * Parses shortcut text into modifier bits and one key, and prints a shortcut back in canonical
 * form. Each "+"-separated part is trimmed and looked up without regard to case, first as a
 * modifier and then as a key. A key's position in kNamedKeys is the NamedKey index that text()
 * turns back into the canonical name.
 */
#include "shell/core/shortcut.h"

#include <array>
#include <optional>

namespace shell {
namespace {

struct ModifierName {
  std::string_view name;
  Modifier bit;
};

// Several spellings share one bit, so "Ctrl+Control+A" fails as a modifier named twice.
constexpr ModifierName kModifierNames[] = {
    {"CommandOrControl", kControl},
    {"CmdOrCtrl", kControl},
    {"Control", kControl},
    {"Ctrl", kControl},
    {"Alt", kAlt},
    {"Option", kAlt},
    {"Shift", kShift},
    {"Super", kSuper},
    {"Meta", kSuper},
    {"Command", kSuper},
    {"Cmd", kSuper},
};

// Canonical names in the order of the modifier bits.
constexpr std::array<std::string_view, 4> kCanonicalModifiers = {"Control", "Alt", "Shift", "Super"};

struct NamedKeyNames {
  std::string_view canonical;
  std::string_view aliases[2];
};

// In the order of NamedKey.
constexpr NamedKeyNames kNamedKeys[] = {
    {"Space", {}},
    {"Enter", {"Return"}},
    {"Tab", {}},
    {"Escape", {"Esc"}},
    {"Backspace", {}},
    {"Delete", {"Del"}},
    {"Insert", {}},
    {"Home", {}},
    {"End", {}},
    {"PageUp", {}},
    {"PageDown", {}},
    {"Up", {"ArrowUp"}},
    {"Down", {"ArrowDown"}},
    {"Left", {"ArrowLeft"}},
    {"Right", {"ArrowRight"}},
    {"Minus", {"-"}},
    {"Equal", {"="}},
    {"BracketLeft", {"["}},
    {"BracketRight", {"]"}},
    {"Backslash", {"\\"}},
    {"Semicolon", {";"}},
    {"Quote", {"'"}},
    {"Comma", {","}},
    {"Period", {"."}},
    {"Slash", {"/"}},
    {"Backquote", {"`"}},
};
// The named-key index stored in Key doubles as the position in this table, so the two must have
// the same length.
static_assert(std::size(kNamedKeys) == kNamedKeyCount);

constexpr int kFunctionKeys = 24;

// Lower-cases ASCII letters only, so matching never depends on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trimmed(std::string_view part) {
  while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
  while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  return part;
}

std::optional<Modifier> modifier_named(std::string_view name) {
  for (const ModifierName& m : kModifierNames)
    if (same_name(name, m.name)) return m.bit;
  return std::nullopt;
}

std::optional<Key> key_named(std::string_view name) {
  if (name.size() == 1) {
    const char c = lower(name[0]);
    // The letter index runs from 0 for "a" or "A" to 25 for "z".
    if (c >= 'a' && c <= 'z') return Key{Key::Kind::Letter, std::uint8_t(c - 'a')};
    if (c >= '0' && c <= '9') return Key{Key::Kind::Digit, std::uint8_t(c - '0')};
  }
  // F1 to F24, without leading zeros.
  if (name.size() >= 2 && name.size() <= 3 && lower(name[0]) == 'f' && name[1] >= '1' && name[1] <= '9') {
    int number = name[1] - '0';
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      number = number * 10 + (name[2] - '0');
    }
    // "F25" to "F99" end here with no key instead of being tried against the named keys.
    if (number <= kFunctionKeys) return Key{Key::Kind::Function, std::uint8_t(number - 1)};
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kNamedKeyCount; ++i) {
    const NamedKeyNames& names = kNamedKeys[i];
    bool match = same_name(name, names.canonical);
    // Aliases are compared the same way as the canonical name, so "esc" and "ESCAPE" both give
    // Escape.
    for (std::string_view alias : names.aliases) match = match || (!alias.empty() && same_name(name, alias));
    if (match) return Key{Key::Kind::Named, std::uint8_t(i)};
  }
  return std::nullopt;
}

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += text;
  out += '"';
  return out;
}

}  // namespace

// Walks the bits from lowest to highest, so modifiers print in one fixed order whatever order was
// written: "shift+cmdorctrl+a" prints "Control+Shift+A".
std::string Shortcut::text() const {
  std::string out;
  for (std::size_t bit = 0; bit < kCanonicalModifiers.size(); ++bit)
    if (modifiers & (1u << bit)) {
      out += kCanonicalModifiers[bit];
      out += '+';
    }
  switch (key.kind) {
    case Key::Kind::Letter:
      out += char('A' + key.index);
      break;
    case Key::Kind::Digit:
      out += char('0' + key.index);
      break;
    case Key::Kind::Function:
      out += 'F';
      // The index is zero-based, so index 3 prints as "F4".
      out += std::to_string(key.index + 1);
      break;
    case Key::Kind::Named:
      if (key.index < kNamedKeyCount) out += kNamedKeys[key.index].canonical;
      break;
  }
  return out;
}

// Splits at each "+" in turn. Modifiers must come before the key, and the key ends the parse.
// "Shift+A+B" fails because "A" is not last, and "Shift" alone fails for having no key.
common::Result<Shortcut> parse_shortcut(std::string_view text) {
  auto invalid = [&](const std::string& reason) {
    return common::fail("invalid shortcut " + quoted(text) + ": " + reason);
  };
  // Checked first so that blank text reports emptiness rather than an empty part.
  if (trimmed(text).empty()) return invalid("it is empty");
  Shortcut shortcut;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const bool last = plus == std::string_view::npos;
    const std::string_view part = trimmed(text.substr(start, last ? std::string_view::npos : plus - start));
    // Catches a leading, trailing or doubled "+", as in "+A", "Ctrl+" or "Ctrl++A".
    if (part.empty()) return invalid("it has an empty part");
    if (const auto bit = modifier_named(part)) {
      if (last) return invalid("it has no key after its modifiers");
      if (shortcut.modifiers & *bit) return invalid("the modifier " + quoted(part) + " is named twice");
      shortcut.modifiers |= *bit;
    } else if (const auto key = key_named(part)) {
      if (!last) return invalid("the key " + quoted(part) + " must come last");
      shortcut.key = *key;
      return shortcut;
    } else {
      // The last part is reported as an unknown key and any earlier part as an unknown modifier,
      // matching what was expected there.
      return invalid((last ? "unknown key " : "unknown modifier ") + quoted(part));
    }
    start = plus + 1;
  }
}

}  // namespace shell
