#include "common/windows_path.h"

#include <gtest/gtest.h>

#include "common/utf.h"

namespace common {
namespace {

struct PathCase {
  std::u16string given;
  std::u16string plain;
};

// A "\\?\C:\" path whose whole length is `total` characters.
std::u16string verbatim_of_length(std::size_t total) {
  // While more than 200 characters remain to fill, appends a 150-character part and a backslash;
  // it then fills the rest with one part. No part grows long, and the total is exact. For 260: 7
  // prefix characters plus 151 give 158, then 102 a's give 260.
  std::u16string path = u"\\\\?\\C:\\";
  while (path.size() < total) {
    const std::size_t room = total - path.size();
    if (room <= 200) {
      path += std::u16string(room, u'a');
    } else {
      path += std::u16string(150, u'b') + u"\\";
    }
  }
  return path;
}

std::u16string without_prefix(const std::u16string& path) { return path.substr(4); }

TEST(PlainWindowsPath, Table) {
  // The whole-path limit leaves room for 253 characters in a part after "\\?\C:\".
  const std::u16string part253 = std::u16string(253, u'x');
  // A part of 256 characters; with it the prefix stays.
  const std::u16string part256 = std::u16string(256, u'x');
  const std::u16string at_limit = verbatim_of_length(260);
  const std::u16string over_limit = verbatim_of_length(261);
  // Names that only resemble devices, such as COM0, COM10, CONSOLE, LPT or nul2, keep the plain
  // form. The NUL case gives an explicit length of 10, so the string keeps both the embedded NUL
  // and the b after it.
  const std::vector<PathCase> cases = {
      // Ordinary drive paths lose the prefix.
      {u"\\\\?\\C:\\Program Files\\Tolmerik\\tolmerik.exe", u"C:\\Program Files\\Tolmerik\\tolmerik.exe"},
      {u"\\\\?\\d:\\apps\\t.exe", u"d:\\apps\\t.exe"},
      {u"\\\\?\\C:\\", u"C:\\"},
      {u"\\\\?\\C:\\Users\\Zo\u00eb\\\u65e5\u672c\\t.exe", u"C:\\Users\\Zo\u00eb\\\u65e5\u672c\\t.exe"},
      {u"\\\\?\\C:\\a\\CONSOLE\\COM0\\COM10\\LPT\\nul2\\t.exe", u"C:\\a\\CONSOLE\\COM0\\COM10\\LPT\\nul2\\t.exe"},
      {u"\\\\?\\C:\\a.b\\.hidden\\t.exe", u"C:\\a.b\\.hidden\\t.exe"},
      {u"\\\\?\\C:\\" + part253, u"C:\\" + part253},
      {at_limit, without_prefix(at_limit)},
      // Lengths past the limits keep it.
      {over_limit, over_limit},
      {u"\\\\?\\C:\\" + part256 + u"\\t.exe", u"\\\\?\\C:\\" + part256 + u"\\t.exe"},
      // Parts the plain form would read differently.
      {u"\\\\?\\C:\\a\\..\\t.exe", u"\\\\?\\C:\\a\\..\\t.exe"},
      {u"\\\\?\\C:\\a\\.\\t.exe", u"\\\\?\\C:\\a\\.\\t.exe"},
      {u"\\\\?\\C:\\dir \\t.exe", u"\\\\?\\C:\\dir \\t.exe"},
      {u"\\\\?\\C:\\dir.\\t.exe", u"\\\\?\\C:\\dir.\\t.exe"},
      {u"\\\\?\\C:\\a\\\\t.exe", u"\\\\?\\C:\\a\\\\t.exe"},
      {u"\\\\?\\C:\\a\\", u"\\\\?\\C:\\a\\"},
      // Reserved device names, any case, with an extension or trailing spaces.
      {u"\\\\?\\C:\\CON\\t.exe", u"\\\\?\\C:\\CON\\t.exe"},
      {u"\\\\?\\C:\\prn", u"\\\\?\\C:\\prn"},
      {u"\\\\?\\C:\\a\\Aux.txt", u"\\\\?\\C:\\a\\Aux.txt"},
      {u"\\\\?\\C:\\a\\NUL .exe", u"\\\\?\\C:\\a\\NUL .exe"},
      {u"\\\\?\\C:\\COM1\\t.exe", u"\\\\?\\C:\\COM1\\t.exe"},
      {u"\\\\?\\C:\\a\\com9.log", u"\\\\?\\C:\\a\\com9.log"},
      {u"\\\\?\\C:\\LPT1", u"\\\\?\\C:\\LPT1"},
      {u"\\\\?\\C:\\a\\lpt9\\t.exe", u"\\\\?\\C:\\a\\lpt9\\t.exe"},
      {u"\\\\?\\C:\\a\\COM\u00b9", u"\\\\?\\C:\\a\\COM\u00b9"},
      {u"\\\\?\\C:\\a\\CONOUT$", u"\\\\?\\C:\\a\\CONOUT$"},
      // Characters the plain form forbids inside a part.
      {u"\\\\?\\C:\\a\"b\\t.exe", u"\\\\?\\C:\\a\"b\\t.exe"},
      {u"\\\\?\\C:\\a*b", u"\\\\?\\C:\\a*b"},
      {u"\\\\?\\C:\\a/b\\t.exe", u"\\\\?\\C:\\a/b\\t.exe"},
      {u"\\\\?\\C:\\a:b", u"\\\\?\\C:\\a:b"},
      {u"\\\\?\\C:\\a<b", u"\\\\?\\C:\\a<b"},
      {u"\\\\?\\C:\\a>b", u"\\\\?\\C:\\a>b"},
      {u"\\\\?\\C:\\a?b", u"\\\\?\\C:\\a?b"},
      {u"\\\\?\\C:\\a|b", u"\\\\?\\C:\\a|b"},
      {u"\\\\?\\C:\\a\u0001b", u"\\\\?\\C:\\a\u0001b"},
      {u"\\\\?\\C:\\a\u001fb", u"\\\\?\\C:\\a\u001fb"},
      {std::u16string(u"\\\\?\\C:\\a\0b", 10), std::u16string(u"\\\\?\\C:\\a\0b", 10)},
      // Not an ordinary drive path after the prefix.
      {u"\\\\?\\UNC\\server\\share\\t.exe", u"\\\\?\\UNC\\server\\share\\t.exe"},
      {u"\\\\?\\Volume{0a1b2c3d-0000-0000-0000-000000000000}\\t.exe",
       u"\\\\?\\Volume{0a1b2c3d-0000-0000-0000-000000000000}\\t.exe"},
      {u"\\\\?\\C:", u"\\\\?\\C:"},
      {u"\\\\?\\C:t.exe", u"\\\\?\\C:t.exe"},
      {u"\\\\?\\1:\\t.exe", u"\\\\?\\1:\\t.exe"},
      {u"\\\\?\\", u"\\\\?\\"},
      // Without the prefix nothing changes.
      {u"C:\\Program Files\\t.exe", u"C:\\Program Files\\t.exe"},
      {u"\\\\.\\C:\\t.exe", u"\\\\.\\C:\\t.exe"},
      {u"\\\\server\\share\\t.exe", u"\\\\server\\share\\t.exe"},
      {u"\\??\\C:\\t.exe", u"\\??\\C:\\t.exe"},
      {u"", u""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(plain_windows_path(c.given), c.plain) << utf16_to_utf8(c.given);
  // Confirms that the helper built exactly the lengths the limit cases rely on.
  EXPECT_EQ(at_limit.size(), 260u);
  EXPECT_EQ(over_limit.size(), 261u);
}

}  // namespace
}  // namespace common
