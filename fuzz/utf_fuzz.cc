// UTF-8 and UTF-16 from outside, both read from the same bytes (UTF-16 as little-endian pairs).
// Every conversion gives valid text; valid text passes unchanged; converting to UTF-16 and back is
// the same repair as sanitising; decoding code point by code point always moves on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string sanitized = common::utf8_sanitize(bytes);
  FUZZ_CHECK(common::is_valid_utf8(sanitized));
  FUZZ_CHECK(common::is_valid_utf8(bytes) == (sanitized == bytes));
  FUZZ_CHECK(common::utf16_to_utf8(common::utf8_to_utf16(bytes)) == sanitized);

  std::size_t code_points = 0;
  for (std::size_t pos = 0; pos < bytes.size(); ++code_points) {
    const std::size_t before = pos;
    bool valid = true;
    common::decode_utf8_at(bytes, pos, valid);
    FUZZ_CHECK(pos > before && pos <= bytes.size());
  }
  FUZZ_CHECK(code_points <= bytes.size());

  std::u16string wide(size / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const std::string narrow = common::utf16_to_utf8(wide);
  FUZZ_CHECK(common::is_valid_utf8(narrow));
  // Every unit of valid UTF-16 survives the round trip; unpaired surrogates become U+FFFD.
  const std::u16string back = common::utf8_to_utf16(narrow);
  FUZZ_CHECK(back.size() == wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) FUZZ_CHECK(back[i] == wide[i] || back[i] == u'\uFFFD');
  return 0;
}
