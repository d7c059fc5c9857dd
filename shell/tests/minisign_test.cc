// minisign signatures: keys and signature files made by Debian's minisign tool (an independent
// implementation), checked by ours. The fixtures are kept here as text so the test runs on
// every build, Windows included; the updater's network tests sign with the tool at test time.
#include "shell/plugins/updater/minisign.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/base64.h"

namespace shell {
namespace {

// The exact bytes that the three signatures below were made over; changing any byte of them must
// make verification fail.
constexpr std::string_view kArtifact = "Tolmerik 1.18.0 test artifact\n";

// minisign -G -W: the public-key files, as the configuration carries them (base64 of the file).
const std::string kKey = common::base64_encode(
    "untrusted comment: minisign public key 1B1BCBED665E552\n"
    "RWRS5WXWvryxAeOkMsfZl7Bhl2AXijrrIi62NDtR2iXGUjSDpB4i6luG\n");
// A second key, so a signature made by one key can be checked under the other and refused.
const std::string kOtherKey = common::base64_encode(
    "untrusted comment: minisign public key 3459482E0B8769B3\n"
    "RWSzaYcLLkhZND+BChCWJVlGxOr7VThTHO63mxGtkFMwrJHXHjY1Gqt1\n");

// minisign -S (prehashed, the tool's default) and minisign -S -l (legacy) of kArtifact.
constexpr std::string_view kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RURS5WXWvryxASJ2XcKQ+nkDmv1fozoiJreL1nJx+qfXElONZYYB+D0+y/Zm/x5lYSlAC9Vh2MCLUfJEqLwkuwdX9in9rZFxbgk=\n"
    "trusted comment: file:artifact prehashed\n"
    "XtCr6ylNjUBcICJ5W0uI57HMV9LMf2jmI9Add0cURaJtAWkl05dXhuyMTts2AwuTPcN/G3XCHIEA3Rx3ny+8Cw==\n";
constexpr std::string_view kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWRS5WXWvryxAdQPLBLs2lBskTGo4IUsB2CQsJvtl52apB7G1J4fWQZwLTTglAjCi07Mwug0EmiuZRRaBgfM55XMfhnJo8USlQ8=\n"
    "trusted comment: file:artifact legacy\n"
    "l/f6Lfzl7e6LVcQwim3m+q4xE3LIQbGzNmtN8PMsaiMVSqWm6SlNInGt+ZoBk+jFcqgR+Pa85YemzU8qPwUODA==\n";
// Made by the key behind kOtherKey, so its key id differs from kKey's.
constexpr std::string_view kByOtherKey =
    "untrusted comment: signature from minisign secret key\n"
    "RUSzaYcLLkhZNC9Jo3WrtqkRzZ/dSYwBSaO+QlD0AtLqHrY3FsoQcTrOslXgTkjDhET07iUmxDygz8dOX980oSy2t6v1FzjwWwU=\n"
    "trusted comment: file:artifact other key\n"
    "tsogW+DcYf7a3NIn+1vmgQZ2GEY6eN7q3L6scr/qIbGSrmg7+HeUZn7ewOS4Q4xp1o9iF6l5fNsP73doHodxCg==\n";

// Replaces only the first occurrence of from, and returns the text unchanged when from is not
// found.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// The signature file with its algorithm bytes set to `algorithm` (the rest unchanged).
std::string with_algorithm(std::string_view file, std::string_view algorithm) {
  // The signature is the base64 text on the second line, and its first two decoded bytes name the
  // algorithm. The cases swap these bytes to show that reading a signature in the other form
  // fails.
  const auto start = file.find('\n') + 1;
  const auto end = file.find('\n', start);
  std::string raw = *common::base64_decode(file.substr(start, end - start));
  raw.replace(0, 2, algorithm);
  return std::string(file.substr(0, start)) + common::base64_encode(raw) + std::string(file.substr(end));
}

// Views the text's bytes without copying, so the span is usable only while the text lives.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Minisign, ReadsKeysAndSignatures) {
  const auto key = parse_minisign_public_key(kKey);
  ASSERT_TRUE(key) << key.error().message;
  // key_id_text writes the id as 16 hex digits, adding the leading zero that the key's comment
  // line leaves out.
  EXPECT_EQ(key_id_text(key->key_id), "01B1BCBED665E552");

  const auto prehashed = parse_minisign_signature(kPrehashed);
  ASSERT_TRUE(prehashed) << prehashed.error().message;
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_EQ(prehashed->key_id, key->key_id);
  EXPECT_EQ(prehashed->trusted_comment, "file:artifact prehashed");

  const auto legacy = parse_minisign_signature(kLegacy);
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_EQ(legacy->trusted_comment, "file:artifact legacy");

  // Line ends of another system, and a last line without its newline, read the same.
  std::string crlf;
  // A copy of the prehashed file with CRLF line ends, built character by character. The loop then
  // also tries the file with its final newline dropped, and both must give the original signature
  // and trusted comment.
  for (char c : kPrehashed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& text : {crlf, std::string(kPrehashed.substr(0, kPrehashed.size() - 1))}) {
    const auto again = parse_minisign_signature(text);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->signature, prehashed->signature);
    EXPECT_EQ(again->trusted_comment, prehashed->trusted_comment);
  }
}

TEST(Minisign, VerifiesBothFormsAndRefusesEveryChange) {
  const auto key = *parse_minisign_public_key(kKey);
  const auto other_key = *parse_minisign_public_key(kOtherKey);
  std::string changed_file(kArtifact);
  changed_file[0] = 't';
  struct Case {
    const char* what;
    std::string signature;
    std::string_view file;
    // A reference, so key and other_key must outlive cases, which holds because they are locals
    // declared before it.
    const MinisignPublicKey& key;
    std::string error;  // empty: valid
  };
  // Ed marks the legacy form and ED the prehashed one, as the case names show. Such a swap still
  // parses and only fails as a mismatch. When only the trusted comment is edited, the error names
  // the comment rather than the file.
  const Case cases[] = {
      {"prehashed", std::string(kPrehashed), kArtifact, key, ""},
      {"legacy", std::string(kLegacy), kArtifact, key, ""},
      {"prehashed, other file", std::string(kPrehashed), changed_file, key, "the signature does not match the file"},
      {"legacy, other file", std::string(kLegacy), changed_file, key, "the signature does not match the file"},
      {"empty file", std::string(kPrehashed), "", key, "the signature does not match the file"},
      {"signed with another key", std::string(kByOtherKey), kArtifact, key,
       "the signature was made with another key (key id 3459482E0B8769B3, expected 01B1BCBED665E552)"},
      {"checked with another key", std::string(kPrehashed), kArtifact, other_key,
       "the signature was made with another key (key id 01B1BCBED665E552, expected 3459482E0B8769B3)"},
      {"trusted comment changed", replaced(kPrehashed, "file:artifact prehashed", "file:artifact prehashes"), kArtifact,
       key, "the signature's trusted comment is not signed by the key"},
      {"prehashed read as legacy", with_algorithm(kPrehashed, "Ed"), kArtifact, key,
       "the signature does not match the file"},
      {"legacy read as prehashed", with_algorithm(kLegacy, "ED"), kArtifact, key,
       "the signature does not match the file"},
  };
  const auto folder = std::filesystem::temp_directory_path() / "tolmerik-minisign-test";
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    const auto signature = parse_minisign_signature(c.signature);
    ASSERT_TRUE(signature) << c.what << ": " << signature.error().message;
    const auto in_memory = verify_minisign_bytes(bytes(c.file), *signature, c.key);
    // The same check on a file (a prehashed one is read in pieces).
    const auto path = folder / "artifact";
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // verified. trunc makes each case replace the previous case's bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
    const auto on_disk = verify_minisign_file(path, *signature, c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(in_memory) << c.what << ": " << in_memory.error().message;
      EXPECT_TRUE(on_disk) << c.what << ": " << on_disk.error().message;
    } else {
      ASSERT_FALSE(in_memory) << c.what;
      ASSERT_FALSE(on_disk) << c.what;
      EXPECT_EQ(in_memory.error().message, c.error) << c.what;
      EXPECT_EQ(on_disk.error().message, c.error) << c.what;
    }
  }
  // A path that cannot be read fails with its own message rather than as a mismatch.
  EXPECT_EQ(verify_minisign_file(folder / "missing", *parse_minisign_signature(kPrehashed), key).error().message,
            "the downloaded file cannot be read");
  std::filesystem::remove_all(folder);
}

TEST(Minisign, ReadsSignatureFilesStrictly) {
  const std::string sig(kPrehashed);
  const std::string what = "the update signature: ";
  // Each case breaks one rule, and format errors carry the prefix in what, while an unknown
  // algorithm has its own message. Each label needs its trailing space. The signature line must
  // decode to exactly 74 bytes and the last line to 64, with nothing before the text. No text, not
  // even blank lines, may follow the last line. Comments may not hold NUL or a lone CR, even
  // though CRLF line ends are accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"", what + "expected a line starting with \"untrusted comment: \""},
      {replaced(sig, "untrusted comment: ", "untrusted comment:"),
       what + "expected a line starting with \"untrusted comment: \""},
      {replaced(sig, "trusted comment: file", "trusted_comment: file"),
       what + "expected a line starting with \"trusted comment: \""},
      {sig.substr(0, sig.find("trusted comment: file")), what + "expected a line starting with \"trusted comment: \""},
      {sig.substr(0, sig.find("XtCr")), what + "a line is missing"},
      {replaced(sig, "RURS5W", "RURS5"), what + "expected the base64 text of 74 bytes"},
      {replaced(sig, "RURS5W", " RURS5W"), what + "expected the base64 text of 74 bytes"},
      {replaced(sig, "XtCr6y", "XtCr6"), what + "expected the base64 text of 64 bytes"},
      {sig + "untrusted comment: again\n", what + "unexpected text after the last line"},
      {sig + "\n\n", what + "unexpected text after the last line"},
      {with_algorithm(sig, "Ex"), "the update signature uses an unknown algorithm"},
      {replaced(sig, "file:artifact prehashed", std::string(1025, 'c')), what + "a comment line is too long"},
      {replaced(sig, "file:artifact", std::string("file:\0artifact", 14)),
       what + "a comment line holds a control character"},
      {replaced(sig, "from minisign", "from\rminisign"), what + "a comment line holds a control character"},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = parse_minisign_signature(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, error) << text;
  }
  // 1024 characters is the longest trusted comment accepted, and 1025 is refused above.
  EXPECT_TRUE(parse_minisign_signature(replaced(sig, "file:artifact prehashed", std::string(1024, 'c'))));
}

TEST(Minisign, ReadsPublicKeysStrictly) {
  // The key is configured as base64 of the whole key file, so it is decoded here to build broken
  // variants, and each variant is re-encoded.
  const std::string file = *common::base64_decode(kKey);
  const std::string what = "the update public key";
  // Dropping the first line fails on the comment label, dropping the second reports a missing
  // line, and the key line must decode to 42 bytes. Trailing text is refused, and altering the
  // start of the key line gives the non-Ed25519 error.
  const std::pair<std::string, std::string> cases[] = {
      {"not base64", what + " is not base64"},
      {common::base64_encode(file.substr(file.find('\n') + 1)),
       what + ": expected a line starting with \"untrusted comment: \""},
      {common::base64_encode(file.substr(0, file.find('\n') + 1)), what + ": a line is missing"},
      {common::base64_encode(replaced(file, "RWRS5W", "RWRS5")), what + ": expected the base64 text of 42 bytes"},
      {common::base64_encode(file + "more\n"), what + ": unexpected text after the last line"},
      {common::base64_encode(replaced(file, "RWRS", "RVRS")), what + " is not an Ed25519 key"},
  };
  for (const auto& [text, error] : cases) {
    const auto key = parse_minisign_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().message, error);
  }
}

}  // namespace
}  // namespace shell
