// The data a later process hands to the first one: its current directory and its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The data id of the current form: UTF-8, the directory, then NUL + each argument, no NUL at the
// end.
inline constexpr std::uint64_t kHandOverDataId = 1543;
// An older form, still accepted: the data up to its first NUL, the pieces separated by "|".
inline constexpr std::uint64_t kLegacyHandOverDataId = 1542;
// The most arguments a hand-over may carry. A Windows command line holds at most 32,767
// characters and every argument takes at least one, so no real command line carries more; the
// bound keeps a frame of separators alone from costing the main thread a million empty texts.
inline constexpr std::size_t kMaxHandOverArguments = 32767;

struct HandOver {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  bool operator==(const HandOver&) const = default;
};

std::string encode_hand_over(std::string_view cwd, const std::vector<std::string>& args);

// Reads a received hand-over. The data comes from another process: any bytes are accepted, what is
// not UTF-8 becomes U+FFFD; nullopt for another data id, data beyond the size bound or more than
// kMaxHandOverArguments arguments (program path included).
std::optional<HandOver> decode_hand_over(std::uint64_t data_id, std::string_view data);

}  // namespace shell
