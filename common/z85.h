// Z85, the ZeroMQ base-85 text encoding: each 4-byte group, read big-endian, becomes five
// characters of the Z85 alphabet, most significant first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Input length must be a multiple of 4; otherwise nothing is encoded.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// Text length must be a multiple of 5 and use only the alphabet.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace common
