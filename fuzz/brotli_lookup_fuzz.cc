// A damaged or hostile brotli stream in the page-file table: `lookup` either gives the file or
// nothing, never more than the stream's own decoder gives, and never crashes or runs away.
#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/tests/page_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const host::testing::FixtureTable fixture({{"/index.html", std::vector<std::uint8_t>(data, data + size)}});
  const auto file = fixture.table().lookup("/index.html");
  const auto decoded = host::decompress_stream(std::span<const std::uint8_t>(data, size));
  FUZZ_CHECK(file.has_value() == decoded.has_value());
  if (file) FUZZ_CHECK(*file == *decoded);
  FUZZ_CHECK(!fixture.table().lookup("/other.html"));
  return 0;
}
