#include "common/percent.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentDecode, DecodesValidEscapesAndKeepsTheRest) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"/tolmerik%2Dlogo.svg", "/tolmerik-logo.svg"},
      {"%2d%2D", "--"},
      {"a%20b+c", "a b+c"},  // "+" is not a space in a path
      {"%C3%BC", "\xc3\xbc"},
      {"%ff%00x", std::string("\xff\0x", 3)},  // bytes, whatever they are
      {"%", "%"},
      {"%4", "%4"},          // too short at the end
      {"%zz%4g", "%zz%4g"},  // not hex: kept literally
      {"%%41", "%A"},        // the first "%" stays, the second starts a valid escape
      {"100%", "100%"},
      {"%252F", "%2F"},  // decoded once only
  };
  for (const auto& c : cases) EXPECT_EQ(common::percent_decode(c.in), c.out) << c.in;
}

}  // namespace
