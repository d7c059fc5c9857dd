// Glob patterns for window labels and the opener's URL patterns, compiled once and matched
// against a whole text, case-sensitively.
//
// Syntax:
//   *        any run of characters, empty included; it crosses "/" and "\" like any other
//            character, so "https://*" admits every https URL whatever its path holds
//   ?        exactly one character
//   [abc]    one character of the set; ranges as in [a-z]; [!...] or [^...] negate;
//            a "]" right after "[" (or after the negation mark) is a member, as is a "-" at
//            either end
//   other    itself
// A backslash is an ordinary character, never an escape: patterns name Windows paths and
// URLs in which "\" stands for itself, and a literal "*", "?" or "[" is written as a class
// ("[*]", "[?]", "[[]").
//
// Characters are Unicode code points read from UTF-8. A byte that is not part of a valid sequence
// (a stray byte, or each byte of a sequence cut short) counts as one character that equals only
// the same byte, in the text and in the pattern alike: "?" takes one such byte, and a class holds
// it as a member but never as the end of a range. Labels and URLs reach the matcher as valid
// UTF-8 (they come out of JSON); this only keeps other bytes from matching what they are not,
// such as a U+FFFD written in a pattern.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace common {

class GlobPattern {
 public:
  // Fails on an unclosed class or a range whose ends are reversed.
  static Result<GlobPattern> compile(std::string_view text);

  // Whether the pattern matches the whole of `text`. Cost grows with pattern length times text
  // length at worst, never exponentially.
  bool matches(std::string_view text) const;

  const std::string& source() const { return source_; }

 private:
  struct Token {
    enum class Kind : std::uint8_t { literal, any_char, star, char_class };
    explicit Token(Kind k) : kind(k) {}
    Kind kind;
    bool negated = false;
    std::string literal;                                // kind literal: the bytes to compare
    std::vector<std::pair<char32_t, char32_t>> ranges;  // kind char_class: inclusive ranges
  };

  GlobPattern() = default;
  // Length in bytes of the match of `token` at `pos` (which must be before the end), or 0.
  static std::size_t match_at(const Token& token, std::string_view text, std::size_t pos);

  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace common
