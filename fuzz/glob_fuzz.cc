// Glob patterns and texts: the input is the pattern, a NUL, then the text. No crash and no
// runaway matching on any pattern; a text with none of the pattern characters matches itself as
// a pattern, and any text matches "*" and itself followed by "*".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/glob.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  if (auto compiled = common::GlobPattern::compile(pattern)) {
    compiled->matches(text);
    FUZZ_CHECK(compiled->source() == pattern);
  }
  if (text.find_first_of("*?[") == std::string_view::npos) {
    const auto literal = common::GlobPattern::compile(text);
    FUZZ_CHECK(literal && literal->matches(text));
    const auto prefix = common::GlobPattern::compile(std::string(text) + "*");
    FUZZ_CHECK(prefix && prefix->matches(text) && prefix->matches(std::string(text) + std::string(pattern)));
  }
  static const auto everything = common::GlobPattern::compile("*");
  FUZZ_CHECK(everything->matches(text));
  return 0;
}
