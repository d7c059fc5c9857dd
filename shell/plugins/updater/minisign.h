// minisign signatures (Ed25519), as the minisign tool writes them:
//
//   public-key file:  "untrusted comment: <text>\n" base64("Ed" key-id[8] public-key[32]) "\n"
//   signature file:   "untrusted comment: <text>\n" base64(algorithm[2] key-id[8] signature[64]) "\n"
//                     "trusted comment: <text>\n" base64(global-signature[64]) "\n"
//
// The algorithm "Ed" signs the file itself, "ED" signs its BLAKE2b-512 hash. The global
// signature signs the signature followed by the trusted comment's text, so that comment cannot
// be changed either.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace shell {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512 hash
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as configured: the base64 text of the whole public-key file.
common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);
// The signature file's text. Lines end with "\n" (a "\r" before it is allowed); a final newline
// may be missing; comment lines hold at most 1024 bytes.
common::Result<MinisignSignature> parse_minisign_signature(std::string_view file);

// As minisign shows it: 16 upper-case hex digits, the id read as a little-endian number.
std::string key_id_text(const MinisignKeyId& id);

// Checks, in this order: the key id, the signature over the file's bytes (or their hash), the
// global signature over the trusted comment. A prehashed file is read in pieces; a legacy one
// ("Ed", which signs the bytes themselves) is read whole.
common::Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& signature,
                                    const MinisignPublicKey& key);
// The same for bytes in memory.
common::Status verify_minisign_bytes(std::span<const std::uint8_t> bytes, const MinisignSignature& signature,
                                     const MinisignPublicKey& key);

}  // namespace shell
