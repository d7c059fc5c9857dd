/*
 * Tests register_url_scheme on each platform. On Windows it checks the values written under the
 * current user's Software\Classes key for a scheme, that unrelated values survive, that a second
 * registration overwrites in place, and that a key which refuses lasting subkeys gives an error.
 * On Linux it checks how Exec arguments are quoted, how mimeapps.list text gains the default
 * handler, and the files written under scratch XDG folders. It also checks that xdg-open and gio
 * open really run a registered program with the link.
 */
#include "platform/url_scheme.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/tests/message_pump.h"

#ifdef _WIN32
#include <windows.h>

#include "common/windows_path.h"
#include "platform/win32/process_win32.h"
#else
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix/desktop_entry.h"
#include "platform/posix/scheme_handler.h"
#include "platform/tests/user_folders.h"
#endif

namespace platform {
namespace {

#ifdef _WIN32

// Widens each byte to one UTF-16 unit, so the result is only right for ASCII text such as the
// generated scheme names.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The text value `name` (empty: the default value) of a key under HKEY_CURRENT_USER.
std::optional<std::u16string> read_text(const std::u16string& key, const std::u16string& name) {
  // The first call, with no buffer, reads only the type and the byte size; any type other than
  // REG_SZ counts as absent, so an expandable or binary value cannot pass an equality check.
  DWORD type = 0, size = 0;
  auto value_name = name.empty() ? nullptr : reinterpret_cast<LPCWSTR>(name.c_str());
  auto subkey = reinterpret_cast<LPCWSTR>(key.c_str());
  if (RegGetValueW(HKEY_CURRENT_USER, subkey, value_name, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_SZ) return std::nullopt;
  // The size is in bytes and includes the terminating null, so the buffer holds size/2 units. It
  // is cut to what the second call returned, then stripped of trailing nulls; for example "me",
  // stored as 6 bytes, gives 3 units and then "me".
  std::u16string data(size / sizeof(char16_t), u'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, subkey, value_name, RRF_RT_REG_SZ, nullptr, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size / sizeof(char16_t));
  while (!data.empty() && data.back() == u'\0') data.pop_back();
  return data;
}

// Creates the key, passing `options` such as REG_OPTION_VOLATILE to RegCreateKeyExW, and sets one
// REG_SZ value whose byte count includes the terminating null at two bytes per unit; an empty name
// sets the key's default value.
void write_text(const std::u16string& key, const std::u16string& name, const std::u16string& data, DWORD options = 0) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.c_str()), 0, nullptr, options, KEY_WRITE,
                            nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, name.empty() ? nullptr : reinterpret_cast<LPCWSTR>(name.c_str()), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * 2));
  RegCloseKey(handle);
}

// Removes the test's key with everything under it; failures are ignored because this only cleans
// up.
void delete_tree(const std::u16string& key) {
  RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.c_str()));
  RegDeleteKeyW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.c_str()));
}

// Seeds the key with a stale default value and an unrelated value Keep. It then checks the
// description, the empty URL Protocol marker, the icon (the executable path with index 0), the
// open command with the quoted executable and "%1", and that Keep is left alone.
TEST(UrlSchemeRegistry, WritesTheEntriesAndKeepsOtherValues) {
  const std::string scheme = testing::unique_identifier("scheme").substr(12);  // drop "com.example."
  const std::u16string key = u"Software\\Classes\\" + wide(scheme);
  write_text(key, u"", u"stale");
  write_text(key, u"Keep", u"me");
  ASSERT_TRUE(register_url_scheme(scheme, "com.example.app", "Example"));
  const std::u16string executable = common::plain_windows_path(executable_path_utf16());
  EXPECT_EQ(read_text(key, u""), u"URL:com.example.app protocol");
  EXPECT_EQ(read_text(key, u"URL Protocol"), u"");
  EXPECT_EQ(read_text(key, u"Keep"), u"me");
  EXPECT_EQ(read_text(key + u"\\DefaultIcon", u""), executable + u",0");
  EXPECT_EQ(read_text(key + u"\\shell\\open\\command", u""), u"\"" + executable + u"\" \"%1\"");
  // Registering again overwrites in place.
  ASSERT_TRUE(register_url_scheme(scheme, "com.example.other", "Example"));
  EXPECT_EQ(read_text(key, u""), u"URL:com.example.other protocol");
  delete_tree(key);
}

TEST(UrlSchemeRegistry, ReportsAKeyItCannotCreate) {
  // A volatile key refuses lasting subkeys, so DefaultIcon cannot be made under it.
  const std::string scheme = testing::unique_identifier("locked").substr(12);
  const std::u16string key = u"Software\\Classes\\" + wide(scheme);
  write_text(key, u"", u"volatile", REG_OPTION_VOLATILE);
  const common::Status status = register_url_scheme(scheme, "com.example.app", "Example");
  EXPECT_FALSE(status);
  EXPECT_FALSE(status.error().message.empty());
  // The failed registration must not leave a DefaultIcon value behind.
  EXPECT_EQ(read_text(key + u"\\DefaultIcon", u""), std::nullopt);
  delete_tree(key);
}

#else

// Each case pairs an argument with its expected Exec text, or nullopt when it must be refused.
// Plain characters pass unchanged, and a percent sign is always doubled. A space, an empty
// argument or any shell-special character puts the argument in double quotes, where quote, dollar,
// backtick and backslash each get a backslash and every backslash is then doubled. Newline, tab
// and carriage return become \n, \t and \r inside quotes. Other control characters, DEL and
// invalid UTF-8 are refused. For example, "/50% off/t" becomes "\"/50%% off/t\"".
TEST(DesktopExec, QuotesAnArgumentOnlyWhereTheQuotingRuleAsksForIt) {
  struct Case {
    std::string argument;
    std::optional<std::string> exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/tolmerik", "/usr/bin/tolmerik"},
      {"--hidden", "--hidden"},
      {"/opt/a=b,c:d@e+f_g.h-i", "/opt/a=b,c:d@e+f_g.h-i"},
      {"/Zo\xc3\xab/t", "/Zo\xc3\xab/t"},
      {"/50%/t", "/50%%/t"},
      {"", R"("")"},
      {"/opt/my app/t", R"("/opt/my app/t")"},
      {"/50% off/t", R"("/50%% off/t")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$b`c", R"("/a\\$b\\`c")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/a'b", R"("/a'b")"},
      {"~/t", R"("~/t")"},
      {"/a;b&c|d", R"("/a;b&c|d")"},
      {"/a*b?c#d", R"("/a*b?c#d")"},
      {"/a(b)<c>", R"("/a(b)<c>")"},
      {"/a\nb\tc\rd", R"("/a\nb\tc\rd")"},
      {"/a\x01"
       "b",
       std::nullopt},
      {"/a\x7f", std::nullopt},
      {"/a\xff"
       "b",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto exec = desktop_exec_argument(c.argument);
    if (c.exec) {
      ASSERT_TRUE(exec) << c.argument;
      EXPECT_EQ(*exec, *c.exec) << c.argument;
    } else {
      EXPECT_FALSE(exec) << c.argument;
    }
  }
}

// A missing [Default Applications] group is appended after a blank line, and an existing entry for
// the key is replaced in place. A new entry goes last in its group, before the blank line. Every
// further line for the same key, even one with spaces around "=", is dropped. Other groups,
// comments and keys that merely start with the same text are kept, and a final line without a
// newline gets one.
TEST(MimeAppsList, SetsTheDefaultHandlerAndKeepsEverythingElse) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string entry = "x-scheme-handler/tolmerik=t.desktop;";
  const std::vector<Case> cases = {
      {"", "[Default Applications]\n" + entry + "\n"},
      {"[Added Associations]\ntext/plain=a.desktop;\n",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + entry + "\n"},
      {"[Default Applications]\ntext/html=f.desktop\nx-scheme-handler/tolmerik=old.desktop\n\n[Added "
       "Associations]\na=b\n",
       "[Default Applications]\ntext/html=f.desktop\n" + entry + "\n\n[Added Associations]\na=b\n"},
      {"[Default Applications]\ntext/html=f.desktop\n\n[Added Associations]\na=b\n",
       "[Default Applications]\ntext/html=f.desktop\n" + entry + "\n\n[Added Associations]\na=b\n"},
      {"[Default Applications]\nx-scheme-handler/tolmerik = a\n# note\nx-scheme-handler/tolmerik=b\n",
       "[Default Applications]\n" + entry + "\n# note\n"},
      {"[Added Associations]\nx-scheme-handler/tolmerik=other;\n",
       "[Added Associations]\nx-scheme-handler/tolmerik=other;\n\n[Default Applications]\n" + entry + "\n"},
      {"[Default Applications]\ntext/html=f", "[Default Applications]\ntext/html=f\n" + entry + "\n"},
      {"[Default Applications]\nx-scheme-handler/tolmerik2=z\n",
       "[Default Applications]\nx-scheme-handler/tolmerik2=z\n" + entry + "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_default_handler(c.before, "x-scheme-handler/tolmerik", "t.desktop"), c.after) << c.before;
}

using testing::UserFolders;

TEST_F(UserFolders, DesktopEntryIsWrittenAndMadeTheDefaultHandler) {
  // Only the config folder is made here, so register_url_scheme must create the data and
  // applications folders itself.
  ASSERT_EQ(mkdir((root_ + "/config").c_str(), 0700), 0);
  std::ofstream(root_ + "/config/mimeapps.list") << "[Default Applications]\ntext/html=f.desktop\n";
  for (int start = 0; start < 2; ++start) {  // rewritten the same at every start
    const common::Status status = register_url_scheme("tolmerik", "com.example.app", "Tolmerik");
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(read_all(root_ + "/data/applications/com.example.app-tolmerik-handler.desktop"),
              "[Desktop Entry]\nType=Application\nName=Tolmerik\nExec=" + *desktop_exec_argument(executable_path()) +
                  " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/tolmerik;\n");
    EXPECT_EQ(read_all(root_ + "/config/mimeapps.list"),
              "[Default Applications]\ntext/html=f.desktop\n"
              "x-scheme-handler/tolmerik=com.example.app-tolmerik-handler.desktop;\n");
  }
}

// While a file sits where the data folder belongs, registration must fail, also for a scheme
// containing a slash, and must not create mimeapps.list.
TEST_F(UserFolders, ReportsAFolderItCannotMake) {
  std::ofstream(root_ + "/data") << "a file where the folder belongs";
  EXPECT_FALSE(register_url_scheme("tolmerik", "com.example.app", "Tolmerik"));
  EXPECT_FALSE(register_url_scheme("a/b", "com.example.app", "Tolmerik"));
  struct stat info {};
  EXPECT_NE(stat((root_ + "/config/mimeapps.list").c_str(), &info), 0);
}

// A tolmerik link opened by the desktop's own openers, with a stand-in program registered as the
// handler: Debian's xdg-open without a desktop environment, which runs the first word of Exec as
// it stands, and GLib's opener, which reads Exec by the desktop-entry rules. xdg-open cannot take
// a program whose path needs quoting (it does not unquote), so it gets the plain path only; GLib
// looks for the program before it reads "%%", so a "%" in the path is left to the table above.
TEST_F(UserFolders, TheDesktopsOpenersRunTheRegisteredProgramWithTheLink) {
  struct Case {
    std::string program;  // below the scratch folder
    std::string opener;
  };
  // The program paths hold spaces, quotes, backslashes, backticks and a dollar sign, so that the
  // Exec quoting is exercised end to end through gio.
  const std::vector<Case> cases = {
      {"bin/stand-in", "env XDG_CURRENT_DESKTOP=X-Generic DISPLAY=:0 xdg-open"},
      {"bin/stand-in", "gio open"},
      {"my programs/stand in", "gio open"},
      {"a \"quoted\" \\ `folder`/$stand-in", "gio open"},
  };
  // The link contains a percent escape and an ampersand, which must reach the program unchanged
  // and as one argument.
  const std::string link = "tolmerik://auth?code=a%20b&state=1";
  for (const Case& c : cases) {
    const std::string program = root_ + "/" + c.program;
    const std::string report = root_ + "/opened";
    std::filesystem::create_directories(std::filesystem::path(program).parent_path());
    // The script writes its arguments, one per line, to a .part file and then renames it, so the
    // wait below never sees a half-written report.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TOLMERIK_STAND_IN_REPORT.part\"\n"
                              "mv \"$TOLMERIK_STAND_IN_REPORT.part\" \"$TOLMERIK_STAND_IN_REPORT\"\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // An earlier case's report is removed, so the wait below sees only this case's run.
    std::remove(report.c_str());
    setenv("TOLMERIK_STAND_IN_REPORT", report.c_str(), 1);

    // register_scheme_handler takes the program path directly, whereas register_url_scheme uses
    // the executable that started this process.
    const common::Status registered = register_scheme_handler(program, "tolmerik", "com.example.app", "Tolmerik");
    ASSERT_TRUE(registered) << registered.error().message;
    // Single quotes are enough for the shell because the link contains none; the opener's output
    // is discarded, and its exit status must be 0.
    const int opened = std::system((c.opener + " '" + link + "' >/dev/null 2>&1").c_str());
    EXPECT_EQ(opened, 0) << c.opener << " " << c.program;
    // GLib's opener returns once the program is started; xdg-open once it has ended.
    for (int i = 0; i < 3000 && !std::filesystem::exists(report); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // After waiting up to 30 seconds (3000 times 10 ms), the program must have received the link,
    // exactly as given, as its only argument.
    EXPECT_EQ(read_all(report), link + "\n") << c.opener << " " << c.program;
  }
  // Cleared so that later tests do not inherit the report path.
  unsetenv("TOLMERIK_STAND_IN_REPORT");
}

#endif

}  // namespace
}  // namespace platform
