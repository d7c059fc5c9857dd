// Minisign signature files and public keys from outside. The input is a signature file, then a
// NUL byte and the key as configured (the base64 of the public-key file); without the NUL it is
// read as both. What reads as a signature keeps its trusted comment on one line, and no signature
// and key read from the input verify bytes that no secret key signed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "shell/plugins/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = text.find('\0');
  const std::string_view signature_text = text.substr(0, nul);
  const std::string_view key_text = nul == std::string_view::npos ? text : text.substr(nul + 1);
  const auto signature = shell::parse_minisign_signature(signature_text);
  if (signature) FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
  const auto key = shell::parse_minisign_public_key(key_text);
  if (signature && key) {
    static constexpr std::uint8_t kUnsigned[] = {'n', 'o', 't', ' ', 's', 'i', 'g', 'n', 'e', 'd'};
    // Ed25519 forgeries are out of a fuzzer's reach: an input that verifies here is a fault.
    FUZZ_CHECK(!shell::verify_minisign_bytes(std::span(kUnsigned), *signature, *key));
  }
  return 0;
}
