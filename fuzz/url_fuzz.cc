// The URL parser on any text, alone and against a base of each kind: no crash, and whatever
// parses serialises to a text that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/url.h"
#include "fuzz/fuzz_check.h"

namespace {

void check(std::string_view input, const common::Url* base) {
  const auto url = common::Url::parse(input, base);
  if (!url) return;
  const std::string href = url->href();
  const auto again = common::Url::parse(href);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->href() == href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto web = common::Url::parse("https://tolmerik.app/a/b?c#d");
  static const auto own = common::Url::parse("tolmerik://auth/x/y");
  static const auto file = common::Url::parse("file:///C:/Users/x");
  static const auto opaque = common::Url::parse("mailto:someone@example.com");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  for (const auto* base : {&web, &own, &file, &opaque}) check(input, &**base);
  return 0;
}
