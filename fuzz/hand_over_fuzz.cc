// A later process's hand-over data in both forms: the first byte picks the data id (current form,
// older form, or another), the rest is the data. What is read is UTF-8, and data that was valid
// UTF-8 reads back exactly as the sender wrote it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utf.h"
#include "fuzz/fuzz_check.h"
#include "shell/plugins/single_instance/hand_over.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t ids[] = {shell::kHandOverDataId, shell::kLegacyHandOverDataId, 0};
  const std::uint64_t data_id = ids[bytes[0] % 3];
  const std::string_view data(reinterpret_cast<const char*>(bytes + 1), size - 1);

  const auto hand_over = shell::decode_hand_over(data_id, data);
  if (data_id != shell::kHandOverDataId && data_id != shell::kLegacyHandOverDataId) {
    FUZZ_CHECK(!hand_over);
    return 0;
  }
  if (!hand_over) return 0;
  FUZZ_CHECK(common::is_valid_utf8(hand_over->cwd));
  for (const std::string& arg : hand_over->args) FUZZ_CHECK(common::is_valid_utf8(arg));
  if (data_id == shell::kHandOverDataId) {
    if (common::is_valid_utf8(data)) FUZZ_CHECK(shell::encode_hand_over(hand_over->cwd, hand_over->args) == data);
  } else {
    // The older form: the data up to its first NUL, pieces separated by "|".
    const std::string_view text = data.substr(0, data.find('\0'));
    std::string joined = hand_over->cwd;
    for (const std::string& arg : hand_over->args) joined += "|" + arg;
    if (common::is_valid_utf8(text)) FUZZ_CHECK(joined == text);
  }
  return 0;
}
