#include "common/glob.h"

#include "common/utf.h"

namespace common {
namespace {

// Past every code point: a byte that is not part of a valid sequence reads as this plus the byte,
// so that it equals only the same byte and falls in no range of code points.
constexpr char32_t kInvalidByte = 0x110000;

// The character at `pos` and its length in bytes.
std::pair<char32_t, std::size_t> char_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  bool valid = true;
  const char32_t cp = decode_utf8_at(text, end, valid);
  if (!valid) return {kInvalidByte + static_cast<unsigned char>(text[pos]), 1};
  return {cp, end - pos};
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  GlobPattern pattern;
  pattern.source_ = std::string(text);
  auto& tokens = pattern.tokens_;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '*') {
      // A run of stars matches what one star matches.
      if (tokens.empty() || tokens.back().kind != Token::Kind::star) tokens.emplace_back(Token::Kind::star);
      ++pos;
    } else if (c == '?') {
      tokens.emplace_back(Token::Kind::any_char);
      ++pos;
    } else if (c == '[') {
      Token token(Token::Kind::char_class);
      std::size_t at = pos + 1;
      if (at < text.size() && (text[at] == '!' || text[at] == '^')) {
        token.negated = true;
        ++at;
      }
      bool closed = false;
      bool first = true;
      while (at < text.size()) {
        if (text[at] == ']' && !first) {
          closed = true;
          ++at;
          break;
        }
        first = false;
        const auto [low, low_len] = char_at(text, at);
        at += low_len;
        char32_t high = low;
        // "a-z" is a range; a "-" before the closing "]" is a member.
        if (at + 1 < text.size() && text[at] == '-' && text[at + 1] != ']') {
          const auto [end_cp, end_len] = char_at(text, at + 1);
          high = end_cp;
          at += 1 + end_len;
          if (high < low || low >= kInvalidByte || high >= kInvalidByte)
            return fail("invalid range in character class of glob pattern: " + pattern.source_);
        }
        token.ranges.emplace_back(low, high);
      }
      if (!closed) return fail("unclosed character class in glob pattern: " + pattern.source_);
      tokens.push_back(std::move(token));
      pos = at;
    } else {
      if (tokens.empty() || tokens.back().kind != Token::Kind::literal) tokens.emplace_back(Token::Kind::literal);
      tokens.back().literal.push_back(c);
      ++pos;
    }
  }
  return pattern;
}

std::size_t GlobPattern::match_at(const Token& token, std::string_view text, std::size_t pos) {
  switch (token.kind) {
    case Token::Kind::literal:
      return text.substr(pos).starts_with(token.literal) ? token.literal.size() : 0;
    case Token::Kind::any_char:
      return char_at(text, pos).second;
    case Token::Kind::char_class: {
      const auto [cp, len] = char_at(text, pos);
      bool member = false;
      for (const auto& [low, high] : token.ranges) {
        if (cp >= low && cp <= high) {
          member = true;
          break;
        }
      }
      return member != token.negated ? len : 0;
    }
    case Token::Kind::star:
      break;
  }
  return 0;
}

bool GlobPattern::matches(std::string_view text) const {
  // Greedy matching that remembers only the latest star: when a later token fails, that star
  // takes one more character and matching resumes after it. Earlier stars never need to be
  // revisited, since the latest one can absorb anything they would.
  std::size_t token_index = 0;
  std::size_t pos = 0;
  std::size_t star_token = tokens_.size();  // none yet
  std::size_t star_pos = 0;
  while (token_index < tokens_.size() || pos < text.size()) {
    if (token_index < tokens_.size()) {
      const Token& token = tokens_[token_index];
      if (token.kind == Token::Kind::star) {
        star_token = token_index++;
        star_pos = pos;
        continue;
      }
      if (pos < text.size()) {
        if (const std::size_t len = match_at(token, text, pos)) {
          pos += len;
          ++token_index;
          continue;
        }
      }
    }
    if (star_token == tokens_.size() || star_pos >= text.size()) return false;
    star_pos += char_at(text, star_pos).second;
    pos = star_pos;
    token_index = star_token + 1;
  }
  return true;
}

}  // namespace common
