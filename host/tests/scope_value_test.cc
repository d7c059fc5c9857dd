/*
 * Checks ScopeValue's value model. Each constructor yields its own kind, and to_json produces the
 * matching compact text. Integers and floating-point numbers stay distinct in accessors, equality
 * and JSON. Map members iterate and serialise in unsigned byte order of their keys, with a key
 * that is a prefix of another coming first.
 */
#include "host/src/acl/scope_value.h"

#include <gtest/gtest.h>

namespace {

using host::ScopeValue;

TEST(ScopeValue, HoldsEachKindAndConvertsItToJson) {
  struct Case {
    ScopeValue value;
    ScopeValue::Kind kind;
    const char* json;
  };
  // Each case builds a value through one of ScopeValue's implicit constructors and gives its
  // expected kind and dump() text. 9007199254740993 is 2^53 + 1, which a double cannot represent
  // exactly, so its expected text shows that the int64 stays an integer.
  const Case cases[] = {
      {ScopeValue(), ScopeValue::Kind::kNull, "null"},
      {nullptr, ScopeValue::Kind::kNull, "null"},
      {true, ScopeValue::Kind::kBool, "true"},
      {-7, ScopeValue::Kind::kNumber, "-7"},
      {std::int64_t{9007199254740993}, ScopeValue::Kind::kNumber, "9007199254740993"},
      {2.5, ScopeValue::Kind::kNumber, "2.5"},
      {"mailto:*", ScopeValue::Kind::kText, "\"mailto:*\""},  // a literal is text, not a bool
      {ScopeValue::List{1, "a", nullptr}, ScopeValue::Kind::kList, "[1,\"a\",null]"},
      {ScopeValue::List{}, ScopeValue::Kind::kList, "[]"},
      {ScopeValue::Map{}, ScopeValue::Kind::kMap, "{}"},
      {ScopeValue::Map{{"url", ScopeValue::List{false, 1.0}}}, ScopeValue::Kind::kMap,
       "{\"url\":[false,1.0]}"},
  };
  for (const Case& c : cases) {
    // Each failure is labelled with the expected JSON, which tells the cases apart.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.value.kind(), c.kind);
    EXPECT_EQ(c.value.to_json().dump(), c.json);
  }
}

TEST(ScopeValue, IntegersAndFloatingPointNumbersStayApart) {
  const ScopeValue integer = 1;
  const ScopeValue floating = 1.0;
  ASSERT_NE(integer.as_integer(), nullptr);
  EXPECT_EQ(integer.as_double(), nullptr);
  ASSERT_NE(floating.as_double(), nullptr);
  EXPECT_EQ(floating.as_integer(), nullptr);
  // A 1 and a 1.0 compare unequal even though their numeric values match.
  EXPECT_NE(integer, floating);
  EXPECT_TRUE(integer.to_json().is_number_integer());
  EXPECT_TRUE(floating.to_json().is_number_float());
  // Maps compare by content, and values of different kinds are unequal even when they hold the
  // same member.
  EXPECT_EQ(ScopeValue(ScopeValue::Map{{"a", 1}}), ScopeValue(ScopeValue::Map{{"a", 1}}));
  EXPECT_NE(ScopeValue(ScopeValue::Map{{"a", 1}}), ScopeValue(ScopeValue::List{1}));
}

TEST(ScopeValue, MapKeysFollowByteOrderWithPrefixesFirst) {
  // The keys are given out of order on purpose; the map itself puts them in byte order.
  const ScopeValue value =
      ScopeValue::Map{{"b", 1}, {"a:b", 2}, {"a", 3}, {"ab", 4}, {"a-b", 5}, {"B", 6}, {"\xc3\xa9", 7}};
  std::string keys;
  // as_map() is dereferenced without a check because the value was just built from a Map.
  for (const auto& [key, member] : *value.as_map()) keys += key + " ";
  // Bytes compare as unsigned: the UTF-8 lead byte of "\xc3\xa9" sorts after every ASCII letter.
  EXPECT_EQ(keys, "B a a-b a:b ab b \xc3\xa9 ");
  // to_json keeps the same key order as iteration.
  EXPECT_EQ(value.to_json().dump(), "{\"B\":6,\"a\":3,\"a-b\":5,\"a:b\":2,\"ab\":4,\"b\":1,\"\xc3\xa9\":7}");
}

}  // namespace
