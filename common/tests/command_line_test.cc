/*
 * Checks quoting against expected outputs: an untouched flag, a path with spaces, the empty
 * argument, an embedded quote, and backslashes before a quote or the closing quote.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, QuotesOnlyWhatTheParserWouldSplitOrChange) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  const Case cases[] = {
      {u"--hidden", u"--hidden"},
      {u"C:\\Program Files\\Tolmerik\\tolmerik.exe", u"\"C:\\Program Files\\Tolmerik\\tolmerik.exe\""},
      {u"", u"\"\""},
      {u"a\"b", u"\"a\\\"b\""},
      {u"dir with space\\", u"\"dir with space\\\\\""},
      {u"x\\\\\"y", u"\"x\\\\\\\\\\\"y\""},
      {u"back\\slash", u"back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::quote_command_line_argument(c.in), c.out);
}

}  // namespace
