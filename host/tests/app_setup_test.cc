/*
 * Tests the hidden-start check and the setup step on the headless back-end. run_setup builds a
 * small application with an optional deep-link plugin and runs app_setup from its own setup step.
 * It then records whether `main` exists and is visible, and exits the loop at once. The platform
 * tests read what the scheme registration left in the current user's registry on Windows, or in
 * the user folders elsewhere. Some of them cover registration failures that must not stop the
 * start.
 */
#include "host/src/lib/app_setup.h"

#include <gtest/gtest.h>

#include "platform/tests/message_pump.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/deep_link/deep_link_plugin.h"
#include "shell/tests/fake_authority.h"

#ifdef _WIN32
#include <windows.h>

#include "common/windows_path.h"
#include "platform/win32/process_win32.h"
#else
#include <fstream>

#include "platform/tests/user_folders.h"
#endif

namespace host {
namespace {

using shell::Json;

TEST(StartedHidden, OnlyTheExactWordAnywhereInTheArguments) {
  struct Case {
    std::vector<platform::Argument> args;
    bool hidden;
  };
  // The program path comes first, as in the process's arguments.
  const platform::Argument program{"C:\\Tolmerik\\tolmerik.exe", true};
  // Only a valid argument equal to "--hidden" byte for byte counts. Case, dashes, suffixes, spaces
  // and an embedded NUL all miss, and an invalid argument with the right text is passed over.
  const std::vector<Case> cases = {
      {{program, {"--hidden", true}}, true},
      {{{"--hidden", true}}, true},  // the program path itself
      {{program, {"tolmerik://auth", true}, {"--hidden", true}}, true},
      {{program, {"x\xef\xbf\xbd", false}, {"--hidden", true}}, true},
      {{program, {"--hidden", false}}, false},  // not valid text: passed over
      {{program, {"--HIDDEN", true}}, false},
      {{program, {"--Hidden", true}}, false},
      {{program, {"-hidden", true}}, false},
      {{program, {"--hidden=1", true}}, false},
      {{program, {"--hidden=", true}}, false},
      {{program, {" --hidden", true}}, false},
      {{program, {"--hidden ", true}}, false},
      {{program, {"--hid", true}}, false},
      {{program, {std::string("--hidden\0", 9), true}}, false},
      {{program}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // Each argument is shown in brackets, so spaces and empty arguments are visible in a failure.
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg.text + "]";
    EXPECT_EQ(started_hidden(c.args), c.hidden) << shown;
  }
}

// Starts as a failure, so a setup step that never runs cannot pass as success.
struct SetupRun {
  common::Status status = common::fail("setup step did not run");
  bool main_visible = false;
  bool had_main = false;
};

// Runs the application with the setup step as the host stores it, on the headless back-end.
SetupRun run_setup(Json deep_link_settings, std::optional<shell::Plugin> deep_link, bool with_main = true) {
  // Builds a shell context with the host's identifier and names, a protocol that answers empty
  // responses, at most one default window, and an authority with no grants.
  shell::ShellContext context;
  context.identifier = "com.tolmerik.tolmerik";
  context.product_name = "Tolmerik";
  context.protocol_name = "tolmerik";
  context.protocol = [](const shell::ProtocolRequest&) { return shell::ProtocolResponse{}; };
  if (with_main) context.windows.push_back(shell::WindowConfig{});
  // Null settings leave plugin_settings unset, so the deep-link state has no settings.
  if (!deep_link_settings.is_null()) context.plugin_settings = Json{{"deep-link", deep_link_settings}};
  context.authority = std::make_unique<shell::testing::FakeAuthority>(std::set<std::pair<std::string, std::string>>{});
  SetupRun run;
  auto builder = shell::Builder::with_defaults();
  builder.backend(std::make_unique<shell::HeadlessBackend>());
  if (deep_link) builder.plugin(std::move(*deep_link));
  // The test's own setup step calls app_setup, then reads `main`'s visibility after it has run.
  builder.setup([&](shell::App& app) {
    run.status = app_setup(app);
    if (shell::Window* main = app.get_webview_window("main")) {
      run.had_main = true;
      run.main_visible = *main->is_visible();
    }
    // Ends the loop at once, so run() returns 0 and the test continues.
    app.exit(0);
    return common::ok();
  });
  auto app = builder.build(std::move(context));
  EXPECT_TRUE(app);
  if (app) {
    EXPECT_EQ((*app)->run(), 0);
  }
  return run;
}

TEST(AppSetup, RegistersSchemesInOrderAndStopsAtTheFirstFailureYetSucceeds) {
  std::vector<std::string> calls;
  auto registrar = [&](std::string_view scheme, std::string_view identifier, std::string_view name) -> common::Status {
    calls.push_back(std::string(scheme) + "@" + std::string(identifier) + "/" + std::string(name));
    if (scheme == "b") return common::fail("access denied");
    return common::ok();
  };
  // The desktop settings here are a list of objects. The registrar fails on "b", so "c" is never
  // tried, and app_setup still succeeds.
  const Json settings = Json::parse(R"({"desktop":[{"schemes":["a","b"]},{"schemes":["c"]}]})");
  const SetupRun run = run_setup(settings, shell::make_deep_link_plugin(registrar));
  EXPECT_TRUE(run.status);
  // Each call carries the scheme together with the context's identifier and product name.
  EXPECT_EQ(calls, (std::vector<std::string>{"a@com.tolmerik.tolmerik/Tolmerik", "b@com.tolmerik.tolmerik/Tolmerik"}));
  EXPECT_TRUE(run.had_main);
  EXPECT_TRUE(run.main_visible);  // this test process was not started with "--hidden"
}

TEST(AppSetup, WithoutDeepLinkStateOrSettingsOrMainItStillSucceeds) {
  int calls = 0;
  auto counting = [&](std::string_view, std::string_view, std::string_view) {
    ++calls;
    return common::ok();
  };
  // No settings, so the registrar is never called.
  EXPECT_TRUE(run_setup(nullptr, shell::make_deep_link_plugin(counting)).status);
  // No deep-link plugin, hence no state and nothing to register.
  EXPECT_TRUE(run_setup(Json::parse(R"({"desktop":{"schemes":["a"]}})"), std::nullopt).status);
  // Without `main` the registration still runs, which gives the single counted call.
  EXPECT_TRUE(
      run_setup(Json::parse(R"({"desktop":{"schemes":["a"]}})"), shell::make_deep_link_plugin(counting), false).status);
  EXPECT_EQ(calls, 1);
}

#ifdef _WIN32

// Reads a string value from the current user's registry hive, or nothing when the read fails. size
// is the buffer's length in bytes, as RegGetValueW expects.
std::optional<std::u16string> registry_text(const std::u16string& key, const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.c_str()), name, RRF_RT_REG_SZ, nullptr, buffer,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// Checks the key layout the registration writes. That is the URL description, the empty "URL
// Protocol" marker, the executable's icon at index 0, and the open command passing the link as
// "%1".
TEST(AppSetup, AfterAStartTheSchemeIsInTheUsersRegistry) {
  const SetupRun run =
      run_setup(Json::parse(R"({"desktop":{"schemes":["tolmerik"]}})"), shell::make_deep_link_plugin());
  EXPECT_TRUE(run.status);
  const std::u16string executable = common::plain_windows_path(platform::executable_path_utf16());
  EXPECT_EQ(registry_text(u"Software\\Classes\\tolmerik", nullptr), u"URL:com.tolmerik.tolmerik protocol");
  EXPECT_EQ(registry_text(u"Software\\Classes\\tolmerik", L"URL Protocol"), u"");
  EXPECT_EQ(registry_text(u"Software\\Classes\\tolmerik\\DefaultIcon", nullptr), executable + u",0");
  EXPECT_EQ(registry_text(u"Software\\Classes\\tolmerik\\shell\\open\\command", nullptr),
            u"\"" + executable + u"\" \"%1\"");
}

TEST(AppSetup, AWriteProtectedKeyDoesNotStopTheStart) {
  // A volatile key refuses the lasting subkeys the registration needs.
  const std::string scheme = platform::testing::unique_identifier("locked").substr(12);
  const std::wstring key = L"Software\\Classes\\" + std::wstring(scheme.begin(), scheme.end());
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(handle);
  // The failed registration still leaves status ok and `main` visible.
  const SetupRun run = run_setup(Json{{"desktop", {{"schemes", {scheme}}}}}, shell::make_deep_link_plugin());
  EXPECT_TRUE(run.status);
  EXPECT_TRUE(run.main_visible);
  // The DefaultIcon subkey was never written.
  EXPECT_EQ(registry_text(std::u16string(key.begin(), key.end()) + u"\\DefaultIcon", nullptr), std::nullopt);
  // Removes the volatile key the test made.
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

#else

using SetupInUserFolders = platform::testing::UserFolders;

// The registration adds a scheme-handler default to mimeapps.list and writes a desktop entry named
// after the identifier and the scheme.
TEST_F(SetupInUserFolders, AfterAStartTheSchemeOpensThisProgram) {
  const SetupRun run =
      run_setup(Json::parse(R"({"desktop":{"schemes":["tolmerik"]}})"), shell::make_deep_link_plugin());
  EXPECT_TRUE(run.status);
  EXPECT_EQ(read_all(root_ + "/config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/tolmerik=com.tolmerik.tolmerik-tolmerik-handler.desktop;\n");
  // Users see the product's name in their "open with" lists.
  const std::string entry = read_all(root_ + "/data/applications/com.tolmerik.tolmerik-tolmerik-handler.desktop");
  EXPECT_NE(entry.find("\nName=Tolmerik\n"), std::string::npos) << entry;
}

TEST_F(SetupInUserFolders, StartedHiddenWithAnUnwritableFolderStillSucceedsAndHidesMain) {
  // A file in place of the data folder makes writing the desktop entry fail.
  std::ofstream(root_ + "/data") << "a file where the folder belongs";
  char program[] = "/opt/tolmerik/tolmerik";
  char hidden[] = "--hidden";
  char* argv[] = {program, hidden};
  // Replaces the remembered arguments, so started_hidden sees "--hidden" and the setup step hides
  // `main`.
  platform::remember_arguments(2, argv);
  const SetupRun run =
      run_setup(Json::parse(R"({"desktop":{"schemes":["tolmerik"]}})"), shell::make_deep_link_plugin());
  EXPECT_TRUE(run.status);
  EXPECT_TRUE(run.had_main);
  // `main` stays hidden despite the failed registration, because the hide comes before the
  // registration.
  EXPECT_FALSE(run.main_visible);
}

TEST_F(SetupInUserFolders, HiddenWithoutMainIsNoError) {
  char hidden[] = "--hidden";
  char* argv[] = {hidden};
  // The only argument, taken as the program path, is "--hidden"; with no `main` there is nothing
  // to hide.
  platform::remember_arguments(1, argv);
  const SetupRun run = run_setup(nullptr, shell::make_deep_link_plugin(), false);
  EXPECT_TRUE(run.status);
  EXPECT_FALSE(run.had_main);
}

#endif

}  // namespace
}  // namespace host
