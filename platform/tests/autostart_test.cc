#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Linux keeps the entry under XDG_CONFIG_HOME, pointed at a fresh folder here; Windows keeps it
// in the test prefix's registry.
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("autostart-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
#ifdef _WIN32
    _putenv_s("XDG_CONFIG_HOME", folder_.string().c_str());
#else
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
#endif
    (void)platform::autostart_disable(kName);
  }
  void TearDown() override {
    (void)platform::autostart_disable(kName);
    std::filesystem::remove_all(folder_);
  }
  static constexpr const char* kName = "Tolmerik Autostart Test";
  std::filesystem::path folder_;
};

TEST_F(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
  ASSERT_EQ(platform::autostart_is_enabled(kName).value(), false);
  EXPECT_EQ(platform::autostart_command(kName), std::nullopt);

  ASSERT_TRUE(platform::autostart_enable({kName, "/opt/Tolmerik App/tolmerik", {"--hidden"}}));
  EXPECT_EQ(platform::autostart_is_enabled(kName).value(), true);
  const auto command = platform::autostart_command(kName);
  ASSERT_TRUE(command);
  // The program path is quoted because of its space; the argument is passed as it is.
  EXPECT_NE(command->find("\"/opt/Tolmerik App/tolmerik\""), std::string::npos) << *command;
  EXPECT_TRUE(command->ends_with(" --hidden")) << *command;

  // Enabling twice rewrites the one entry.
  ASSERT_TRUE(platform::autostart_enable({kName, "/opt/Tolmerik App/tolmerik", {"--hidden"}}));
  ASSERT_TRUE(platform::autostart_disable(kName));
  EXPECT_EQ(platform::autostart_is_enabled(kName).value(), false);
  // Disabling what is not there is no error.
  EXPECT_TRUE(platform::autostart_disable(kName));
}

TEST_F(Autostart, RefusesANameThatIsNoEntryName) {
  EXPECT_FALSE(platform::autostart_enable({"", "/bin/true", {}}));
  EXPECT_FALSE(platform::autostart_is_enabled(""));
}

}  // namespace
