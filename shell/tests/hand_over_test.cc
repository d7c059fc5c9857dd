/*
 * Checks encode_hand_over and decode_hand_over, which turn a working directory and an argument
 * list into one byte frame and read such a frame back as a HandOver chosen by a data id. Encoding
 * writes the directory first and then each argument after a NUL. Decoding also accepts an older
 * form whose pieces are split by bars and which ends at the first NUL. It refuses unknown ids,
 * frames longer than platform::kMaxHandOverBytes and more than kMaxHandOverArguments arguments. It
 * turns invalid bytes into replacement sequences, so every piece it returns is valid UTF-8.
 */
#include "shell/plugins/single_instance/hand_over.h"

#include <gtest/gtest.h>

#include <random>

#include "common/utf.h"
#include "platform/single_instance.h"

namespace shell {
namespace {

using namespace std::string_literals;

// The s suffix keeps the embedded NULs, which a plain literal would end at. An empty directory
// with no arguments encodes to nothing, and a single empty argument still adds its NUL.
TEST(HandOverData, DirectoryThenEachArgumentAfterANul) {
  EXPECT_EQ(encode_hand_over("C:\\Users\\u", {"C:\\t.exe", "tolmerik://auth"}),
            "C:\\Users\\u\0C:\\t.exe\0tolmerik://auth"s);
  EXPECT_EQ(encode_hand_over("", {}), "");
  EXPECT_EQ(encode_hand_over("/home/u", {""}), "/home/u\0"s);
  const HandOver sent{{"/opt/t", "", "tolmerik://auth?code=1", "Zo\xc3\xab"}, "/home/u"};
  // Round trip with an empty argument and a non-ASCII one: decoding the encoded frame under
  // kHandOverDataId gives back the same directory and arguments.
  EXPECT_EQ(decode_hand_over(kHandOverDataId, encode_hand_over(sent.cwd, sent.args)), sent);
}

TEST(HandOverData, ReadsBothFormsAndAnyBytes) {
  struct Case {
    std::uint64_t data_id;
    std::string data;
    std::optional<HandOver> read;
  };
  const std::string fffd = "\xef\xbf\xbd";
  // Id 1543 reads the NUL form, where n separators give n arguments, so two NULs alone are an
  // empty directory and two empty arguments. Id 1542 reads the bar form and drops everything from
  // the first NUL, so a frame that starts with NUL yields an empty directory and no arguments.
  // Each invalid byte becomes one fffd, which makes three for the encoded surrogate. The whole
  // 64-bit id is compared, so 2^32 + 1543 is refused.
  const std::vector<Case> cases = {
      {1543, "", HandOver{{}, ""}},
      {1543, "/home/u", HandOver{{}, "/home/u"}},
      {1543, "/home/u\0/opt/t\0tolmerik://auth"s, HandOver{{"/opt/t", "tolmerik://auth"}, "/home/u"}},
      {1543, "\0\0"s, HandOver{{"", ""}, ""}},
      {1543, "a|b\0c|d"s, HandOver{{"c|d"}, "a|b"}},
      {1543, "c\xff\0p\xc3"s, HandOver{{"p" + fffd}, "c" + fffd}},
      {1543, "\xed\xa0\x80"s, HandOver{{}, fffd + fffd + fffd}},  // an encoded surrogate
      {1542, "C:\\|C:\\t.exe|tolmerik://auth?x=1\0junk|more"s, HandOver{{"C:\\t.exe", "tolmerik://auth?x=1"}, "C:\\"}},
      {1542, "C:\\|C:\\t.exe", HandOver{{"C:\\t.exe"}, "C:\\"}},
      {1542, "\0C:\\|t"s, HandOver{{}, ""}},
      {1542, "||", HandOver{{"", ""}, ""}},
      {1542, "a|b\xff", HandOver{{"b" + fffd}, "a"}},
      {1544, "c\0p"s, std::nullopt},
      {0, "", std::nullopt},
      {(std::uint64_t{1} << 32) + 1543, "c", std::nullopt},
      {1543, std::string(platform::kMaxHandOverBytes + 1, 'a'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_hand_over(c.data_id, c.data), c.read) << c.data_id << ": " << c.data;
  // A frame of exactly kMaxHandOverBytes is accepted, while one byte more is refused above.
  const auto at_bound = decode_hand_over(1543, std::string(platform::kMaxHandOverBytes, 'a'));
  ASSERT_TRUE(at_bound);
  EXPECT_EQ(at_bound->cwd.size(), platform::kMaxHandOverBytes);
}

// However many separators a frame holds, the pieces made of it stay within what a real command
// line can carry.
TEST(HandOverData, BoundsTheNumberOfArguments) {
  struct Case {
    const char* what;
    std::uint64_t data_id;
    std::string data;
    std::optional<std::size_t> args;  // nullopt: refused
  };
  auto repeated = [](std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string euro = "\xe2\x82\xac";
  // The euro case holds 32767 × 3 = 98301 bytes of directory, 10 bytes around C:\t.exe and 32760 ×
  // 3 = 98280 bytes of argument, 196591 bytes in all, so the byte bound admits at least that.
  // Likewise, 16384 one-character arguments must fit under kMaxHandOverArguments. Bars after the
  // first NUL of the bar form are not counted.
  const std::vector<Case> cases = {
      {"at the bound", kHandOverDataId, "/home/u" + repeated("\0a"s, kMaxHandOverArguments), kMaxHandOverArguments},
      {"one past it", kHandOverDataId, "/home/u" + repeated("\0a"s, kMaxHandOverArguments + 1), std::nullopt},
      {"a frame of separators", kHandOverDataId, std::string(platform::kMaxHandOverBytes, '\0'), std::nullopt},
      {"the longest Windows line of one-character arguments", kHandOverDataId, "C:\\" + repeated("\0a"s, 16384), 16384},
      {"the longest Windows directory and argument in three-byte characters", kHandOverDataId,
       repeated(euro, 32767) + "\0C:\\t.exe\0"s + repeated(euro, 32760), 2},
      {"bars past the bound in the older form", kLegacyHandOverDataId, repeated("|", kMaxHandOverArguments + 1),
       std::nullopt},
      {"bars after the end of the older form", kLegacyHandOverDataId,
       "C:\\|t.exe\0"s + repeated("|", kMaxHandOverArguments + 1), 1},
  };
  for (const Case& c : cases) {
    const auto read = decode_hand_over(c.data_id, c.data);
    EXPECT_EQ(read ? std::optional(read->args.size()) : std::nullopt, c.args) << c.what;
  }
}

// Arbitrary bytes from another process: every piece comes out as valid UTF-8, and data that was
// valid to begin with reads back exactly.
TEST(HandOverData, ArbitraryBytesAlwaysReadAsText) {
  std::mt19937 random(1543);
  // The s suffix keeps the NUL inside the alphabet, which mixes both separators, a lone invalid
  // byte, valid multibyte sequences and an encoded surrogate. The fixed seed makes every run draw
  // the same 3000 frames of 0 to 47 bytes.
  const std::string alphabet = "a|/\0\xff\xc3\xa9\xed\xa0\x80\xf0\x9f\x98\x80"s;
  for (int round = 0; round < 3000; ++round) {
    std::string data(random() % 48, '\0');
    for (char& c : data) c = alphabet[random() % alphabet.size()];
    for (std::uint64_t data_id : {kHandOverDataId, kLegacyHandOverDataId}) {
      const auto read = decode_hand_over(data_id, data);
      ASSERT_TRUE(read);
      EXPECT_TRUE(common::is_valid_utf8(read->cwd));
      for (const std::string& arg : read->args) EXPECT_TRUE(common::is_valid_utf8(arg));
      // Only the NUL form is checked for a round trip, and only for valid UTF-8 input, because
      // invalid bytes are replaced when read.
      if (data_id == kHandOverDataId && common::is_valid_utf8(data)) {
        EXPECT_EQ(encode_hand_over(read->cwd, read->args), data);
      }
    }
  }
}

}  // namespace
}  // namespace shell
