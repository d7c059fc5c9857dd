/*
 * Converts between bytes and base64 in groups of three bytes to four characters, using a table
 * built at compile time that maps each byte back to its 6-bit value. Decoding packs each group
 * into a 24-bit word and refuses any text that is not the single canonical encoding of its bytes.
 * Encoding always emits whole groups, filling the last one with "=".
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace common {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, including "=" and whitespace, so one lookup both
// decodes a character and rejects it.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only the last one or two characters count as padding; an "=" anywhere else looks up -1 and
  // fails. For example, "Zg==" gives 2 and "Zm8=" gives 1. The length is at least 4 here, so
  // size() - 2 is in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::int8_t value = 0;
      // Padding positions add six zero bits, so the group still ends up 24 bits wide.
      if (last && k >= 4 - padding) {
        // Only the trailing padding may be "=".
      } else {
        value = kValues[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // A final group with one "=" yields 2 bytes, and one with two yields 1. In "Zh==", the value
    // 33 of "h" puts its low four bits into the 16 masked bits, so the check below refuses it.
    const std::size_t bytes = last ? 3 - padding : 3;
    // The bits below the last whole byte must be zero, so that one text means one byte string.
    if (last && padding > 0 && (group & ((1u << (8 * padding)) - 1)) != 0) return std::nullopt;
    // Bytes come off the top of the 24-bit group, at shifts 16, 8 and 0.
    for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>(group >> (16 - 8 * k) & 0xFF));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // With n real bytes, characters 0..n are real and the rest are "="; for example, "f" (n = 1)
    // gives "Zg==".
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[group >> (18 - 6 * k) & 0x3F] : '=');
  }
  return out;
}

}  // namespace common
