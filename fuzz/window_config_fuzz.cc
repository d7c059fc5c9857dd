// Window records as a page sends them: any JSON text. A record that reads written back and read
// again is the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "shell/core/window_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = shell::parse_window_config(text);
  if (!config) {
    FUZZ_CHECK(!config.error().message.empty());
    return 0;
  }
  const auto again = shell::window_config_from_json(shell::window_config_to_json(*config));
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *config);
  return 0;
}
