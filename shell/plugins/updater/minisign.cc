/*
 * Parses minisign public keys and signatures and checks data against them with libsodium's
 * Ed25519. A key is base64 of two lines: an untrusted comment, then base64 of "Ed", an 8-byte key
 * id and a 32-byte key. A signature has four lines: an untrusted comment, then the algorithm, key
 * id and 64-byte signature, then a trusted comment, then a 64-byte global signature. Verification
 * first compares key ids, then checks the data (or, for "ED", its BLAKE2b-512 hash), then the
 * global signature over the signature bytes plus the trusted comment.
 */
#include "shell/plugins/updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "common/base64.h"

namespace shell {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Bounds the comment text after the prefix, in bytes.
constexpr std::size_t kCommentLimit = 1024;

// Splits off the next line (without its "\n" or "\r\n"); nothing when the text is used up.
std::optional<std::string_view> next_line(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The comment after `prefix`, refused when it is too long or holds a "\r" or NUL byte.
common::Result<std::string_view> comment_line(std::optional<std::string_view> line, std::string_view prefix,
                                              std::string_view what) {
  if (!line || !line->starts_with(prefix))
    return common::fail(std::string(what) + ": expected a line starting with \"" + std::string(prefix) + "\"");
  const std::string_view comment = line->substr(prefix.size());
  if (comment.size() > kCommentLimit) return common::fail(std::string(what) + ": a comment line is too long");
  if (comment.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
    return common::fail(std::string(what) + ": a comment line holds a control character");
  return comment;
}

// Only an exact decoded size is accepted, which is what lets callers slice fixed offsets without
// further checks.
common::Result<std::string> base64_line(std::optional<std::string_view> line, std::size_t bytes,
                                        std::string_view what) {
  if (!line) return common::fail(std::string(what) + ": a line is missing");
  auto decoded = common::base64_decode(*line);
  if (!decoded || decoded->size() != bytes)
    return common::fail(std::string(what) + ": expected the base64 text of " + std::to_string(bytes) + " bytes");
  return std::move(*decoded);
}

// Nothing but an optional empty line may follow.
common::Status at_end(std::string_view rest, std::string_view what) {
  if (rest.empty() || rest == "\n" || rest == "\r\n") return common::ok();
  return common::fail(std::string(what) + ": unexpected text after the last line");
}

// Copies exactly N bytes. Callers only pass slices whose length the size checks above have fixed.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

// sodium_init runs once, through the static's initialisation; a negative result leaves every later
// check failing.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The key id first: a file signed with another key is the likeliest mistake and says the most.
common::Status check_key(const MinisignSignature& signature, const MinisignPublicKey& key) {
  if (!sodium_ready()) return common::fail("the signature check could not start its cryptography");
  if (signature.key_id != key.key_id)
    return common::fail("the signature was made with another key (key id " + key_id_text(signature.key_id) +
                        ", expected " + key_id_text(key.key_id) + ")");
  return common::ok();
}

// Both signatures must verify with the same key. The first covers the message; the second ties the
// trusted comment to that signature.
common::Status check_signed(std::span<const std::uint8_t> message, const MinisignSignature& signature,
                            const MinisignPublicKey& key) {
  if (crypto_sign_ed25519_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) !=
      0)
    return common::fail("the signature does not match the file");
  // The global message is the 64 signature bytes followed by the trusted comment without its
  // prefix.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_ed25519_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                          key.key.data()) != 0)
    return common::fail("the signature's trusted comment is not signed by the key");
  return common::ok();
}

class Blake2b512 {
 public:
  // Unkeyed BLAKE2b with its largest output, 64 bytes; this is the message a prehashed "ED"
  // signature covers.
  Blake2b512() { crypto_generichash_blake2b_init(&state_, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX); }
  void update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_blake2b_update(&state_, bytes.data(), bytes.size());
  }
  std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> finish() {
    std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> hash{};
    crypto_generichash_blake2b_final(&state_, hash.data(), hash.size());
    return hash;
  }

 private:
  crypto_generichash_blake2b_state state_;
};

}  // namespace

common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
  constexpr std::string_view what = "the update public key";
  // The key text is base64 of the whole two-line file, so it is decoded before any line is split
  // off.
  const auto file = common::base64_decode(base64_file);
  if (!file) return common::fail(std::string(what) + " is not base64");
  std::string_view rest = *file;
  if (auto comment = comment_line(next_line(rest), kUntrustedPrefix, what); !comment)
    return common::fail(std::move(comment).error());
  // 42 = 2 algorithm bytes + 8 key-id bytes + 32 key bytes, matching the offsets used below.
  const auto key_line = base64_line(next_line(rest), 42, what);
  if (!key_line) return common::fail(key_line.error());
  if (auto end = at_end(rest, what); !end) return common::fail(std::move(end).error());
  if (!key_line->starts_with("Ed")) return common::fail(std::string(what) + " is not an Ed25519 key");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*key_line).substr(2, 8));
  copy_bytes(key.key, std::string_view(*key_line).substr(10, 32));
  return key;
}

common::Result<MinisignSignature> parse_minisign_signature(std::string_view file) {
  constexpr std::string_view what = "the update signature";
  std::string_view rest = file;
  if (auto comment = comment_line(next_line(rest), kUntrustedPrefix, what); !comment)
    return common::fail(std::move(comment).error());
  // 74 = 2 algorithm bytes + 8 key-id bytes + 64 signature bytes.
  const auto signature_line = base64_line(next_line(rest), 74, what);
  if (!signature_line) return common::fail(signature_line.error());
  const auto trusted = comment_line(next_line(rest), kTrustedPrefix, what);
  if (!trusted) return common::fail(trusted.error());
  const auto global_line = base64_line(next_line(rest), 64, what);
  if (!global_line) return common::fail(global_line.error());
  if (auto end = at_end(rest, what); !end) return common::fail(std::move(end).error());

  MinisignSignature signature;
  // "ED" signs the BLAKE2b-512 hash of the data and "Ed" signs the data itself; any other pair is
  // refused.
  const std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return common::fail(std::string(what) + " uses an unknown algorithm");
  }
  copy_bytes(signature.key_id, std::string_view(*signature_line).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*signature_line).substr(10, 64));
  signature.trusted_comment = std::string(*trusted);
  copy_bytes(signature.global_signature, *global_line);
  return signature;
}

// Prints the bytes from last to first in uppercase hex, so the id {0x01, ..., 0x08} reads
// "0807060504030201". Each snprintf writes two digits and a NUL into the 3-byte buffer.
std::string key_id_text(const MinisignKeyId& id) {
  std::string text;
  char digits[3];
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

// Same checks as verify_minisign_file, but on bytes already in memory.
common::Status verify_minisign_bytes(std::span<const std::uint8_t> bytes, const MinisignSignature& signature,
                                     const MinisignPublicKey& key) {
  if (auto status = check_key(signature, key); !status) return status;
  if (!signature.prehashed) return check_signed(bytes, signature, key);
  Blake2b512 hash;
  hash.update(bytes);
  return check_signed(hash.finish(), signature, key);
}

common::Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& signature,
                                    const MinisignPublicKey& key) {
  // The key id is compared before the file is opened, so a wrong key fails without reading
  // anything.
  if (auto status = check_key(signature, key); !status) return status;
  std::ifstream in(file, std::ios::binary);
  if (!in) return common::fail("the downloaded file cannot be read");
  // Reads go in 1 MiB pieces.
  constexpr std::size_t kPiece = 1 << 20;
  std::vector<std::uint8_t> buffer(kPiece);
  auto read_piece = [&](std::uint8_t* into) {
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(kPiece));
    return static_cast<std::size_t>(in.gcount());
  };
  if (!signature.prehashed) {
    // Legacy signatures cover the bytes themselves, so the whole file is gathered.
    std::size_t size = 0;
    // The buffer grows one piece per round, and a short read at the end of the file stops the
    // loop. For a 2.5 MiB file the buffer grows to 1, 2 and then 3 MiB, the reads total 2.5 MiB,
    // and the resize after the loop trims it to 2.5 MiB.
    while (in) {
      buffer.resize(size + kPiece);
      size += read_piece(buffer.data() + size);
    }
    buffer.resize(size);
    // The end of the file sets eof and fail but not bad, so only a real read error is reported
    // here.
    if (in.bad()) return common::fail("the downloaded file cannot be read");
    return check_signed(buffer, signature, key);
  }
  auto hash = std::make_unique<Blake2b512>();
  while (in) hash->update(std::span(buffer.data(), read_piece(buffer.data())));
  if (in.bad()) return common::fail("the downloaded file cannot be read");
  return check_signed(hash->finish(), signature, key);
}

}  // namespace shell
