// Z85 text from outside: what decodes encodes back to the same text, and any whole groups of
// bytes encode to text that decodes back to them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/z85.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto bytes = common::z85_decode(text)) {
    FUZZ_CHECK(bytes->size() == size / 5 * 4);
    FUZZ_CHECK(common::z85_encode(*bytes) == text);
  }
  const std::span<const std::uint8_t> groups(data, size / 4 * 4);
  const auto encoded = common::z85_encode(groups);
  FUZZ_CHECK(encoded && encoded->size() == groups.size() / 4 * 5);
  const auto decoded = common::z85_decode(*encoded);
  FUZZ_CHECK(decoded && std::equal(decoded->begin(), decoded->end(), groups.begin(), groups.end()));
  FUZZ_CHECK(common::z85_encode(std::span<const std::uint8_t>(data, size)).has_value() == (size % 4 == 0));
  return 0;
}
