// The frame a later process sends on the Linux hand-over socket: the data id (8 bytes) and the
// data's length (4 bytes), both little-endian, then the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace platform {

inline constexpr std::size_t kHandOverFrameHeaderBytes = 12;

// Data beyond what the length field can say is cut.
std::string encode_hand_over_frame(std::uint64_t data_id, std::string_view data);

// Reads one frame from bytes as they arrive, in pieces of any size. The bytes come from another
// process: a header that announces more than kMaxHandOverBytes ends the frame unread.
class HandOverFrameReader {
 public:
  // How many more bytes the frame needs: the rest of the header, then the rest of the data.
  std::size_t missing() const;
  bool complete() const { return missing() == 0; }
  // Takes what belongs to the frame from the start of `bytes`; what follows the frame's end is
  // not taken. False once the header announces more than kMaxHandOverBytes: nothing more is taken.
  bool append(std::string_view bytes);
  // The message of a complete frame; the reader is empty afterwards.
  HandOverMessage take();

 private:
  std::uint64_t header_value(std::size_t at, std::size_t count) const;
  std::string bytes_;
};

}  // namespace platform
