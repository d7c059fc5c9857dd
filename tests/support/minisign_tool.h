// For tests: key pairs and signatures made by Debian's minisign tool, an implementation
// independent of ours.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

struct MinisignKeys {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string configured;  // the public-key file in base64, as the updater's settings carry it
};

// minisign -G (without a password) into `folder`, files named after `name`.
MinisignKeys make_minisign_keys(const std::filesystem::path& folder, const std::string& name);

// minisign -S (prehashed) or -S -l (legacy) of `file` with `trusted_comment`: the signature
// file's text. Failures are reported to the running test and give "".
std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy,
                          const std::string& trusted_comment);

}  // namespace testing_support
