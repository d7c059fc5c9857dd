// For Linux tests: a scratch folder standing in for the user's data and configuration folders
// ($XDG_DATA_HOME = root/data, $XDG_CONFIG_HOME = root/config), removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"

namespace platform::testing {

class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/user-folders-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    (void)!std::system(("rm -rf '" + root_ + "'").c_str());
    remember_arguments(0, nullptr);
  }
  static std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string root_;
};

}  // namespace platform::testing
