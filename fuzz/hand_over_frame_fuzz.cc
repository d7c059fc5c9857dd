// The Linux hand-over socket's frames, arriving in pieces of any size (never more than the reader
// asks for, as the socket is read). The input picks what is sent: a well-formed frame of the data
// that follows, or the raw bytes (any header). A frame read whole holds exactly the data its
// header announced, never more than the bound; a well-formed one comes out as it went in,
// however it was cut.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/posix/hand_over_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider input(bytes, size);
  const bool well_formed = input.ConsumeBool();
  const auto data_id = input.ConsumeIntegral<std::uint64_t>();
  const std::string cuts = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  const std::string payload = input.ConsumeRemainingBytesAsString();
  if (well_formed && payload.size() > platform::kMaxHandOverBytes) return 0;
  const std::string stream = well_formed ? platform::encode_hand_over_frame(data_id, payload) : payload;

  platform::HandOverFrameReader reader;
  std::string_view rest = stream;
  bool refused = false;
  for (std::size_t i = 0; !rest.empty() && !refused && !reader.complete(); ++i) {
    std::size_t piece = i < cuts.size() ? static_cast<unsigned char>(cuts[i]) % 32 + 1 : rest.size();
    piece = std::min({piece, rest.size(), reader.missing()});
    refused = !reader.append(rest.substr(0, piece));
    rest.remove_prefix(piece);
  }
  if (well_formed) FUZZ_CHECK(!refused && reader.complete());
  if (!reader.complete()) return 0;

  const std::size_t taken = stream.size() - rest.size();
  const platform::HandOverMessage message = reader.take();
  FUZZ_CHECK(message.data.size() <= platform::kMaxHandOverBytes);
  FUZZ_CHECK(taken == platform::kHandOverFrameHeaderBytes + message.data.size());
  FUZZ_CHECK(stream.compare(platform::kHandOverFrameHeaderBytes, message.data.size(), message.data) == 0);
  if (well_formed) {
    FUZZ_CHECK(message.data_id == data_id);
    FUZZ_CHECK(message.data == payload);
  }
  return 0;
}
