/*
 * Converts between UTF-8 and UTF-16 and checks or repairs UTF-8 without ever failing: each invalid
 * sequence or unpaired surrogate becomes U+FFFD. decode_one is the only UTF-8 decoder, and every
 * UTF-8 reader here calls it in a loop over a byte index that it advances. append_utf8 is the only
 * encoder, so sanitising and a round trip through UTF-16 repair exactly the same bytes.
 */
#include "common/utf.h"

#include <cstdint>

namespace common {
namespace {

// Chooses 1 to 4 bytes by range: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9. Callers pass
// only scalar values, because surrogates are combined or replaced before this is called.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point at `i`; returns U+FFFD and advances past the maximal invalid subpart
// when the sequence is not valid UTF-8.
char32_t decode_one(std::string_view s, std::size_t& i, bool& valid) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  valid = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t need = 0;
  char32_t cp = 0;
  // This range applies only to the first continuation byte. E0 and F0 raise the lower end to
  // refuse overlong forms, ED lowers the upper end to refuse surrogates, and F4 lowers it to stay
  // at or below U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A lead byte of C0, C1 or F5 to FF, or a stray continuation byte, consumes one byte and gives
    // one U+FFFD.
    ++i;
    valid = false;
    return 0xFFFD;
  }
  ++i;
  for (std::size_t k = 0; k < need; ++k) {
    if (i >= s.size()) {
      valid = false;
      return 0xFFFD;
    }
    const auto b = static_cast<std::uint8_t>(s[i]);
    // A bad continuation byte is not consumed, so the next call starts on it. For example, E0 41
    // gives one U+FFFD and then 'A'.
    if (b < lo || b > hi) {
      valid = false;
      return 0xFFFD;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate that is last, or
    // that is not followed by a low surrogate, falls through to U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool valid = true;
  while (i < text.size()) {
    const char32_t cp = decode_one(text, i, valid);
    // Splits the value back: 0x1F600 - 0x10000 = 0xF600 gives D800 + 0x3D and DC00 + 0x200.
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf8_sanitize(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  bool valid = true;
  while (i < bytes.size()) append_utf8(out, decode_one(bytes, i, valid));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  bool valid = true;
  while (i < bytes.size()) {
    decode_one(bytes, i, valid);
    if (!valid) return false;
  }
  return true;
}

// pos must be below text.size(), because decode_one reads the byte at pos without a bounds check.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos, bool& valid) {
  return decode_one(text, pos, valid);
}

}  // namespace common
