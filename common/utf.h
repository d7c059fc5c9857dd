// UTF-8 / UTF-16 conversion that never fails: what is not valid becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace common {

// UTF-16 (as the system gives it, possibly with unpaired surrogates) to UTF-8.
std::string utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; invalid byte sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// UTF-8 with every invalid byte sequence replaced by U+FFFD (the WHATWG decoder's rule:
// one U+FFFD per maximal invalid subpart).
std::string utf8_sanitize(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Decodes the code point that starts at `pos` (before the end) and moves `pos` past it. An
// invalid sequence gives U+FFFD with `valid` false, and `pos` moves past its maximal invalid
// subpart.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos, bool& valid);

}  // namespace common
