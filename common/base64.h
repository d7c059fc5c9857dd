// Base64 with the standard alphabet and "=" padding, read strictly: signing keys and signatures
// travel in this form, and a text that does not decode to exactly one byte string is refused
// rather than guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The bytes of `text`; nothing when its length is not a multiple of 4, it holds a character
// outside the alphabet (whitespace included), padding anywhere but at the end, or unused bits
// that are not zero.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace common
