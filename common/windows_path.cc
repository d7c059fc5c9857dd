/*
 * Decides whether a Windows path written with the verbatim prefix can be given without it, and
 * returns that shorter form. plain_windows_path checks the prefix and the total length, then the
 * drive root, then passes each backslash-separated part to is_ordinary_part. That check rejects
 * forbidden characters, a trailing space or dot, overlong parts and reserved device names. Any
 * failure returns the input unchanged.
 */
#include "common/windows_path.h"

#include <algorithm>
#include <array>

namespace common {
namespace {

constexpr std::u16string_view kVerbatimPrefix = u"\\\\?\\";
constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kMaxPart = 255;

// Only ASCII letters are folded; every other character must match exactly.
char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool equals_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char16_t x, char16_t y) { return ascii_upper(x) == ascii_upper(y); });
}

// Device names the plain form would open instead of a file; an extension or trailing spaces do
// not help ("NUL.txt" is still NUL). The superscript digits count as digits here.
bool is_reserved_device(std::u16string_view part) {
  // In "nul .txt" the text before the dot is "nul ", which loses its trailing space and then
  // matches NUL. A part with no dot is taken whole, because find gives npos.
  std::u16string_view base = part.substr(0, part.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> kNames = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view name : kNames)
    if (equals_ignoring_ascii_case(base, name)) return true;
  // Only a four-character base can be COM or LPT with a digit, such as "lpt3"; "COM10" is not
  // treated as reserved.
  if (base.size() != 4) return false;
  const std::u16string_view stem = base.substr(0, 3);
  const char16_t digit = base[3];
  const bool is_digit =
      (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
  return is_digit && (equals_ignoring_ascii_case(stem, u"COM") || equals_ignoring_ascii_case(stem, u"LPT"));
}

bool is_ordinary_part(std::u16string_view part) {
  // An empty part comes from two separators in a row.
  if (part.empty() || part.size() > kMaxPart) return false;
  if (part.back() == u' ' || part.back() == u'.') return false;
  for (char16_t c : part) {
    if (c < 0x20) return false;
    if (std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) return false;
  }
  return !is_reserved_device(part);
}

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

std::u16string plain_windows_path(std::u16string_view path) {
  const std::u16string unchanged(path);
  // The 260-character limit counts the prefix as well.
  if (!path.starts_with(kVerbatimPrefix) || path.size() > kMaxPath) return unchanged;
  const std::u16string_view plain = path.substr(kVerbatimPrefix.size());
  if (plain.size() < 3 || !is_ascii_letter(plain[0]) || plain[1] != u':' || plain[2] != u'\\') return unchanged;
  std::u16string_view rest = plain.substr(3);
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\\');
    if (!is_ordinary_part(rest.substr(0, end))) return unchanged;
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
    if (rest.empty()) return unchanged;  // a trailing separator would be dropped by the plain form
  }
  return std::u16string(plain);
}

}  // namespace common
