/*
 * Checks the hand-over frame format. encode_hand_over_frame writes the data id in 8 bytes and the
 * data length in 4 bytes, both little-endian, and then the data. HandOverFrameReader rebuilds one
 * message from appended pieces split anywhere, and missing() reports how many bytes it still
 * needs. A length over kMaxHandOverBytes is refused once the header is whole, and every later
 * append then fails.
 */
#include "platform/posix/hand_over_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(HandOverFrame, HeaderIsTheDataIdAndLengthLittleEndianThenTheData) {
  // The id's lowest byte 0x08 comes first, and the length 2 is written as 02 00 00 00.
  EXPECT_EQ(encode_hand_over_frame(0x0102030405060708u, "ab"), "\x08\x07\x06\x05\x04\x03\x02\x01\x02\0\0\0ab"s);
  // 1543 is 0x0607, so the id bytes are 07 06 and six zeros, and the zero length adds four more:
  // 12 bytes in all.
  EXPECT_EQ(encode_hand_over_frame(1543, ""), "\x07\x06\0\0\0\0\0\0\0\0\0\0"s);
}

struct PieceCase {
  const char* name;
  std::string stream;             // what the peer sent
  std::vector<std::size_t> cuts;  // sizes of the pieces it arrived in; the rest comes last
  bool complete;
  std::uint64_t data_id;
  std::string data;
};

// A cut of 14 gives the 12 header bytes plus the first 2 data bytes in one piece.
TEST(HandOverFrame, ReadsAFrameFromPiecesOfAnySize) {
  const std::string frame = encode_hand_over_frame(1543, "/home\0tolmerik\0--hidden"s);
  const PieceCase cases[] = {
      {"at once", frame, {}, true, 1543, "/home\0tolmerik\0--hidden"s},
      {"header cut in two", frame, {5, 4}, true, 1543, "/home\0tolmerik\0--hidden"s},
      {"header and part of the data", frame, {14}, true, 1543, "/home\0tolmerik\0--hidden"s},
      {"bytes after the frame are not its own", frame + "junk", {}, true, 1543, "/home\0tolmerik\0--hidden"s},
      {"empty data", encode_hand_over_frame(7, ""), {}, true, 7, ""},
      {"data missing its last byte", frame.substr(0, frame.size() - 1), {}, false, 0, ""},
      {"header only half there", frame.substr(0, 6), {}, false, 0, ""},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandOverFrameReader reader;
    std::string_view rest = c.stream;
    for (std::size_t cut : c.cuts) {
      EXPECT_TRUE(reader.append(rest.substr(0, cut)));
      rest.remove_prefix(cut);
    }
    EXPECT_TRUE(reader.append(rest));
    ASSERT_EQ(reader.complete(), c.complete);
    // An incomplete reader has nothing to take, so only complete cases check the message.
    if (!c.complete) continue;
    const HandOverMessage message = reader.take();
    EXPECT_EQ(message.data_id, c.data_id);
    EXPECT_EQ(message.data, c.data);
  }
}

// The reader asks for the rest of the header first; once it has the length, for the rest of the frame.
TEST(HandOverFrame, OneBytePiecesNeedExactlyTheFramesLength) {
  const std::string frame = encode_hand_over_frame(1542, "a|b");
  HandOverFrameReader reader;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // With the 15-byte frame, missing() counts down from 12 until the header is in, then counts
    // the frame's remainder: at i = 12 it is 3.
    EXPECT_EQ(reader.missing(), i < kHandOverFrameHeaderBytes ? kHandOverFrameHeaderBytes - i : frame.size() - i);
    EXPECT_TRUE(reader.append(frame.substr(i, 1)));
  }
  EXPECT_TRUE(reader.complete());
  EXPECT_EQ(reader.take().data, "a|b");
}

TEST(HandOverFrame, AnnouncedLengthIsBoundedBeforeAnyDataIsTaken) {
  std::string at_bound(kHandOverFrameHeaderBytes, '\0');
  const auto bound = static_cast<std::uint32_t>(kMaxHandOverBytes);
  // Writes the length, exactly the bound, little-endian into bytes 8 to 11; the data id stays
  // zero.
  for (std::size_t i = 0; i < 4; ++i) at_bound[8 + i] = static_cast<char>((bound >> (8 * i)) & 0xFF);
  HandOverFrameReader accepted;
  EXPECT_TRUE(accepted.append(at_bound + "x"));
  EXPECT_EQ(accepted.missing(), kMaxHandOverBytes - 1);

  std::string beyond = at_bound;
  beyond[8] = static_cast<char>(beyond[8] + 1);
  HandOverFrameReader refused;
  // Eleven bytes leave the header one byte short, so the length is not yet known and the append
  // succeeds.
  EXPECT_TRUE(refused.append(beyond.substr(0, 11)));
  // The twelfth byte completes an over-bound length, and the append fails before any of the data
  // is taken.
  EXPECT_FALSE(refused.append(beyond.substr(11) + "data"));
  EXPECT_FALSE(refused.append("more"));
  EXPECT_FALSE(refused.complete());
}

}  // namespace
}  // namespace platform
