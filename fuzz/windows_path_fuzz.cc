// The Windows plain-path rule on any UTF-16 text (little-endian pairs of the input): the result is
// the path itself, or the path without its leading "\\?\" and then an ordinary drive path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/windows_path.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string path(size / 2, u'\0');
  for (std::size_t i = 0; i < path.size(); ++i) path[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const std::u16string plain = common::plain_windows_path(path);
  if (plain == path) return 0;
  FUZZ_CHECK(path == u"\\\\?\\" + plain);
  FUZZ_CHECK(plain.size() >= 3 && plain[1] == u':' && plain[2] == u'\\');
  FUZZ_CHECK(plain.size() <= 260);
  // Plain already: the rule leaves it as it is.
  FUZZ_CHECK(common::plain_windows_path(plain) == plain);
  return 0;
}
