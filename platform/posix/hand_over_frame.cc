/*
 * Frames a hand-over message as an eight-byte id and a four-byte length, both least significant
 * byte first, followed by the data. HandOverFrameReader gathers one frame through append from
 * reads of any size, and missing says how many bytes it still needs. take returns the id and data
 * and empties the buffer for the next frame.
 */
#include "platform/posix/hand_over_frame.h"

#include <algorithm>
#include <utility>

namespace platform {

std::string encode_hand_over_frame(std::uint64_t data_id, std::string_view data) {
  std::string frame(kHandOverFrameHeaderBytes, '\0');
  for (std::size_t i = 0; i < 8; ++i) frame[i] = static_cast<char>((data_id >> (8 * i)) & 0xFF);
  // Data longer than UINT32_MAX bytes is cut to that length, so the length field always matches
  // what follows.
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
  for (std::size_t i = 0; i < 4; ++i) frame[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  frame.append(data.substr(0, length));
  return frame;
}

std::uint64_t HandOverFrameReader::header_value(std::size_t at, std::size_t count) const {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes_[at + i])} << (8 * i);
  return value;
}

std::size_t HandOverFrameReader::missing() const {
  std::size_t wanted = kHandOverFrameHeaderBytes;
  // Until the header is complete only header bytes count. append never keeps more than the wanted
  // total, so the subtraction cannot go below zero.
  if (bytes_.size() >= kHandOverFrameHeaderBytes) wanted += static_cast<std::size_t>(header_value(8, 4));
  return wanted - bytes_.size();
}

bool HandOverFrameReader::append(std::string_view bytes) {
  const std::size_t header_part =
      std::min(bytes.size(), kHandOverFrameHeaderBytes - std::min(bytes_.size(), kHandOverFrameHeaderBytes));
  bytes_.append(bytes.substr(0, header_part));
  bytes.remove_prefix(header_part);
  if (bytes_.size() < kHandOverFrameHeaderBytes) return true;
  // An announced length above kMaxHandOverBytes is refused before any body byte is kept.
  if (header_value(8, 4) > kMaxHandOverBytes) return false;
  // Bytes past the end of the frame are not kept.
  bytes_.append(bytes.substr(0, missing()));
  return true;
}

HandOverMessage HandOverFrameReader::take() {
  HandOverMessage message{header_value(0, 8), bytes_.substr(kHandOverFrameHeaderBytes)};
  bytes_.clear();
  return message;
}

}  // namespace platform
