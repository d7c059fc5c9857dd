/*
 * Makes minisign key pairs and signatures by running the minisign tool, and reports a failing run
 * as a non-fatal test failure. Signatures are written next to the signed file and returned as its
 * text.
 */
#include "tests/support/minisign_tool.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "tests/support/host_process.h"

namespace testing_support {

MinisignKeys make_minisign_keys(const std::filesystem::path& folder, const std::string& name) {
  MinisignKeys keys{folder / (name + ".pub"), folder / (name + ".key"), ""};
  // Files of the same name are removed first, so any pair read afterwards is one this call made.
  std::filesystem::remove(keys.public_file);
  std::filesystem::remove(keys.secret_file);
  if (!run_tool({"minisign", "-G", "-W", "-p", keys.public_file, "-s", keys.secret_file}, folder)) {
    ADD_FAILURE() << "minisign -G failed: " << read_text(folder / "tool.out");
    return keys;
  }
  // configured is the base64 of the whole public-key file's text; it stays "" when key generation
  // failed.
  keys.configured = common::base64_encode(read_text(keys.public_file));
  return keys;
}

std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy,
                          const std::string& trusted_comment) {
  // Distinct suffixes let the prehashed and the legacy signature of one file exist side by side.
  const std::filesystem::path signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv{"minisign", "-S",      "-s", keys.secret_file, "-m", file,
                                "-x",       signature, "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (!run_tool(argv, file.parent_path())) {
    ADD_FAILURE() << "minisign -S failed: " << read_text(file.parent_path() / "tool.out");
    return "";
  }
  return read_text(signature);
}

}  // namespace testing_support
