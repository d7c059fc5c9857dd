// Installing an update: on Linux the new executable replaces the old one beside it; on Windows
// the installer starts in its passive mode.
#include "platform/update_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/installer_command.h"
#endif

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
// Windows test's polling loop relies on while the log does not exist yet.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fixture that gives each test a fresh folder from make_private_folder and removes it, with
// everything in it, afterwards; if the folder cannot be made, the test stops with the error
// message.
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::make_private_folder("tolmerik-install-test-");
    ASSERT_TRUE(made) << made.error().message;
    folder = *made;
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

// A second call with the same prefix must give a different folder whose name starts with that
// prefix; on POSIX its permissions must be exactly owner read, write and search, with nothing for
// group or others.
TEST_F(UpdateInstall, PrivateFoldersAreNewAndClosedToOthers) {
  const auto again = platform::make_private_folder("tolmerik-install-test-");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_NE(*again, folder);
  EXPECT_TRUE(again->filename().string().starts_with("tolmerik-install-test-")) << again->string();
  EXPECT_TRUE(fs::is_directory(*again));
#ifndef _WIN32
  EXPECT_EQ(fs::status(*again).permissions(), fs::perms::owner_all);
#endif
  fs::remove_all(*again);
}

#ifndef _WIN32
// Sorted names of the folder's entries, so a test can check that install_update left no temporary
// file beside the executable.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The download's permissions (owner read and write) differ from the executable's, so the later
// check shows that the old file's permissions were carried over; the listing shows that the
// download stays and no temporary copy remains.
TEST_F(UpdateInstall, TheNewExecutableTakesTheOldOnesPlaceAndPermissions) {
  const fs::path executable = folder / "tolmerik";
  std::ofstream(executable) << "old version";
  fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::path update = folder / "download";
  std::ofstream(update) << "new version";
  fs::permissions(update, fs::perms::owner_read | fs::perms::owner_write);

  const auto installed = platform::install_update(update, executable);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, platform::UpdateFile::no_longer_needed);
  EXPECT_EQ(read_file(executable), "new version");
  EXPECT_EQ(fs::status(executable).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entries(folder), (std::vector<std::string>{"download", "tolmerik"}));
}

// Three failures in turn: a missing download, a download that is a folder, and a target in a
// folder that does not exist; each must report the system's reason and leave the old executable
// and the folder listing unchanged.
TEST_F(UpdateInstall, AFailureLeavesTheOldExecutableWholeAndNothingBesideIt) {
  const fs::path executable = folder / "tolmerik";
  std::ofstream(executable) << "old version";
  const auto unreadable = platform::install_update(folder / "no-such-download", executable);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "cannot open the update: No such file or directory");
  EXPECT_EQ(read_file(executable), "old version");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"tolmerik"});

  // The update is a folder: it opens but cannot be read.
  fs::create_directory(folder / "a-folder");
  const auto folder_update = platform::install_update(folder / "a-folder", executable);
  ASSERT_FALSE(folder_update);
  EXPECT_EQ(folder_update.error().message, "cannot read the update: Is a directory");
  EXPECT_EQ(read_file(executable), "old version");
  EXPECT_EQ(entries(folder), (std::vector<std::string>{"a-folder", "tolmerik"}));

  // Here the update is a readable file, so the failure can only come from looking up the target
  // executable in the missing folder.
  const auto missing = platform::install_update(executable, folder / "gone" / "tolmerik");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot find the running executable " + (folder / "gone" / "tolmerik").string() +
                                         ": No such file or directory");
}
#endif

#ifdef _WIN32
// An .msi runs through msiexec in the given system folder with /i and /passive, with the path put
// in quotes when it contains a space; an .exe runs itself with /PASSIVE. The extension matches in
// any letter case, and a name with any other extension, or with none, is refused.
TEST(InstallerCommand, PassiveModeForMsiAndExeInstallers) {
  const fs::path system = L"C:\\Windows\\system32";
  struct Case {
    fs::path update;
    std::u16string program;
    std::u16string parameters;
  };
  const Case cases[] = {
      {L"C:\\Temp\\tolmerik-update-1\\Tolmerik_1.18.0_x64.msi", u"C:\\Windows\\system32\\msiexec.exe",
       u"/i C:\\Temp\\tolmerik-update-1\\Tolmerik_1.18.0_x64.msi /passive"},
      {L"C:\\Temp\\My Updates\\TOLMERIK.MSI", u"C:\\Windows\\system32\\msiexec.exe",
       u"/i \"C:\\Temp\\My Updates\\TOLMERIK.MSI\" /passive"},
      {L"C:\\Temp\\u\\Tolmerik_1.18.0_x64-setup.exe", u"C:\\Temp\\u\\Tolmerik_1.18.0_x64-setup.exe", u"/PASSIVE"},
      {L"C:\\Temp\\u\\Setup.EXE", u"C:\\Temp\\u\\Setup.EXE", u"/PASSIVE"},
  };
  for (const Case& c : cases) {
    const auto command = platform::installer_command(c.update, system);
    ASSERT_TRUE(command) << c.update;
    EXPECT_TRUE(command->program == c.program) << c.update;
    EXPECT_TRUE(command->parameters == c.parameters) << c.update;
  }
  for (const wchar_t* refused : {L"C:\\Temp\\u\\tolmerik", L"C:\\Temp\\u\\tolmerik.zip", L"C:\\Temp\\u\\msi"}) {
    const auto command = platform::installer_command(refused, system);
    ASSERT_FALSE(command);
    EXPECT_TRUE(command.error().message.starts_with("the update is neither an .msi nor an .exe installer: "));
  }
}

// Copies a helper executable, built beside the test binary, under an .exe installer name and
// points it at a log file through the environment; install_update must start it with only /PASSIVE
// and report the file as still in use.
TEST_F(UpdateInstall, TheExeInstallerStartsWithItsPassiveSwitch) {
  // A stand-in installer that writes its arguments where the environment says.
  const fs::path self = platform::executable_path();
  const fs::path installer = folder / "Tolmerik_1.18.0_x64-setup.exe";
  fs::copy_file(self.parent_path() / "platform_fake_installer.exe", installer);
  const fs::path log = folder / "installer.log";
  SetEnvironmentVariableW(L"TOLMERIK_FAKE_INSTALLER_LOG", log.c_str());
  const auto started = platform::install_update(installer, self);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(*started, platform::UpdateFile::still_in_use);
  std::string arguments;
  // The installer runs on its own, so the log is polled every 100 ms, for up to 30 seconds, until
  // it has content.
  for (int i = 0; i < 300 && arguments.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    arguments = read_file(log);
  }
  EXPECT_EQ(arguments, "/PASSIVE\n");
  // Wait for it to end before the folder goes.
  for (int i = 0; i < 100 && !fs::remove(installer); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
#endif

}  // namespace
