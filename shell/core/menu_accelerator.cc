/*
 * Parses accelerator text such as "CmdOrCtrl+Shift+S" into four modifier flags and one canonical
 * key name, and writes an accelerator back as text. parse_accelerator splits on '+', takes every
 * token before the last as a modifier and hands the last to canonical_key. canonical_key accepts
 * letters and digits, punctuation characters, F1 to F24 and named keys, all case-insensitively.
 * accelerator_text writes modifiers in a fixed order, so different spellings of one combination
 * give the same text.
 */
#include "shell/core/menu_accelerator.h"

#include <array>
#include <cctype>
#include <utility>

namespace shell {
namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys: the spellings a page may use, and the canonical name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kNamedKeys = {{
    {"space", "Space"},
    {"tab", "Tab"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"arrowup", "Up"},
    {"down", "Down"},
    {"arrowdown", "Down"},
    {"left", "Left"},
    {"arrowleft", "Left"},
    {"right", "Right"},
    {"arrowright", "Right"},
    {"plus", "Plus"},
    {"minus", "Minus"},
    {"comma", "Comma"},
    {"period", "Period"},
    {"slash", "Slash"},
    {"backslash", "Backslash"},
    {"semicolon", "Semicolon"},
    {"quote", "Quote"},
    {"backquote", "Backquote"},
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"equal", "Equal"},
}};

// Keys written as the character itself.
constexpr std::array<std::pair<char, std::string_view>, 12> kPunctuation = {{
    {'+', "Plus"},
    {'-', "Minus"},
    {',', "Comma"},
    {'.', "Period"},
    {'/', "Slash"},
    {'\\', "Backslash"},
    {';', "Semicolon"},
    {'\'', "Quote"},
    {'`', "Backquote"},
    {'[', "BracketLeft"},
    {']', "BracketRight"},
    {'=', "Equal"},
}};

common::Result<std::string> canonical_key(std::string_view token) {
  const std::string name = lower(token);
  // A single letter or digit becomes upper case: "s" gives "S", and "5" stays "5".
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  if (name.size() == 1)
    for (const auto& [c, canonical] : kPunctuation)
      if (name[0] == c) return std::string(canonical);
  // "f12" gives "F12". "f0" fails the lower bound, "f25" fails the upper bound, and "f01" is
  // refused by the leading-zero test; a lone "f" never gets here because it returned "F" above.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    bool digits = true;
    for (std::size_t i = 1; i < name.size(); ++i) {
      digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
      // Non-digit characters still feed the sum, but `digits` turns false and the value is
      // discarded; with at most two characters the sum cannot overflow.
      number = number * 10 + (name[i] - '0');
    }
    if (digits && number >= 1 && number <= 24 && name[1] != '0') {
      std::string key(1, 'F');
      key += std::to_string(number);
      return key;
    }
  }
  // Named keys are tried last: "Esc" lowers to "esc" and gives "Escape".
  for (const auto& [spelling, canonical] : kNamedKeys)
    if (name == spelling) return std::string(canonical);
  return common::fail("unknown accelerator key " + std::string(token));
}

}  // namespace

common::Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::string_view rest = text;
  for (;;) {
    // A "+" right after a separator (or alone) is the plus key itself.
    std::size_t plus = rest.find('+', 1);
    const std::string_view token = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      if (token.empty()) return common::fail("an accelerator needs a key");
      auto key = canonical_key(token);
      if (!key) return common::fail(std::move(key).error());
      out.key = *std::move(key);
      return out;
    }
    // Modifiers are case-insensitive, and a repeated one only sets its flag again, so
    // "Ctrl+Control+A" equals "Ctrl+A".
    const std::string modifier = lower(token);
    if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" || modifier == "control")
      out.control = true;
    else if (modifier == "alt" || modifier == "option")
      out.alt = true;
    else if (modifier == "shift")
      out.shift = true;
    else if (modifier == "super" || modifier == "meta" || modifier == "cmd" || modifier == "command")
      out.super = true;
    else
      return common::fail("unknown accelerator modifier " + std::string(token));
    // Drops the token and its '+' before reading the next token.
    rest.remove_prefix(plus + 1);
  }
}

// {control, shift, key "S"} gives "Ctrl+Shift+S". Every canonical key name lowers to a spelling
// canonical_key accepts, so text written for an accelerator from parse_accelerator parses back to
// the same accelerator.
std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.control) text += "Ctrl+";
  if (accelerator.alt) text += "Alt+";
  if (accelerator.shift) text += "Shift+";
  if (accelerator.super) text += "Super+";
  return text + accelerator.key;
}

}  // namespace shell
