// End-to-end tests of the Windows build: start the real tolmerik.exe, find its window and its
// registry entries, and launch it a second time. Every wait is bounded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr wchar_t kTitle[] = L"Tolmerik";
constexpr wchar_t kHandOverClass[] = L"com.tolmerik.tolmerik-sic";
constexpr wchar_t kHandOverTitle[] = L"com.tolmerik.tolmerik-siw";
constexpr wchar_t kSchemeKey[] = L"Software\\Classes\\tolmerik";
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 20000;

bool wait_until(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(25);
  }
}

// The host beside this program in the build tree, unless TOLMERIK_HOST_EXE names another.
std::wstring host_exe() {
  wchar_t buffer[4096];
  const DWORD given = GetEnvironmentVariableW(L"TOLMERIK_HOST_EXE", buffer, 4096);
  if (given > 0 && given < 4096) return buffer;
  std::wstring path(buffer, GetModuleFileNameW(nullptr, buffer, 4096));
  path.erase(path.find_last_of(L"\\/") + 1);
  const std::string relative = TOLMERIK_HOST_EXE_RELATIVE;
  path.append(relative.begin(), relative.end());
  const DWORD length = GetFullPathNameW(path.c_str(), 4096, buffer, nullptr);
  return std::wstring(buffer, length);
}

std::optional<std::wstring> registry_text(const std::wstring& subkey, const wchar_t* value) {
  wchar_t data[4096];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(data);
}

DWORD window_process(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

// Ends every host left running (by an earlier failed run): its single instance would take over
// the next start.
void end_running_hosts() {
  for (int tries = 0; tries < 20; ++tries) {
    HWND hwnd = FindWindowW(kHandOverClass, kHandOverTitle);
    if (!hwnd) hwnd = FindWindowW(nullptr, kTitle);
    if (!hwnd) return;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, window_process(hwnd))) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
    Sleep(100);
  }
}

class Host {
 public:
  // Starts the host with `arguments` after the program path.
  static std::unique_ptr<Host> start(const std::wstring& arguments) {
    std::wstring command_line = L"\"" + host_exe() + L"\"";
    if (!arguments.empty()) command_line += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return nullptr;
    CloseHandle(info.hThread);
    return std::unique_ptr<Host>(new Host(info.hProcess, info.dwProcessId));
  }

  ~Host() {
    if (!exit_code(0)) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }

  std::optional<DWORD> exit_code(DWORD timeout_ms) {
    if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  // This process's top-level window titled "Tolmerik", hidden or not.
  HWND main_window() const {
    struct Search {
      DWORD pid;
      HWND found;
    } search{pid_, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          wchar_t title[64] = {};
          GetWindowTextW(hwnd, title, 64);
          if (window_process(hwnd) != s->pid || std::wstring(title) != kTitle) return TRUE;
          s->found = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

 private:
  Host(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  HANDLE process_;
  DWORD pid_;
};

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    fresh_start();
  }
  // No host running and no URL-scheme entries: the next start writes them anew.
  static void fresh_start() {
    end_running_hosts();
    RegDeleteTreeW(HKEY_CURRENT_USER, kSchemeKey);
  }
  void TearDown() override { end_running_hosts(); }

  // Starts the host and waits until its setup step has run: the setup step writes the URL scheme
  // after it has dealt with "--hidden", so the window's state is final from then on.
  std::unique_ptr<Host> start_ready(const std::wstring& arguments, HWND& window) {
    auto host = Host::start(arguments);
    if (!host) {
      ADD_FAILURE() << "cannot start " << std::string(host_exe().begin(), host_exe().end());
      return nullptr;
    }
    const std::wstring command_key = std::wstring(kSchemeKey) + L"\\shell\\open\\command";
    EXPECT_TRUE(wait_until([&] { return registry_text(command_key, nullptr).has_value(); }, kStartTimeoutMs))
        << "the setup step did not run";
    window = host->main_window();
    EXPECT_NE(window, nullptr) << "no window titled Tolmerik";
    return host;
  }
};

TEST_F(WindowsHost, MainWindowHasItsClientSizeAndIsCentredOnTheWorkArea) {
  HWND window = nullptr;
  auto host = start_ready(L"", window);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));

  const UINT dpi = GetDpiForWindow(window);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, std::lround(1280.0 * dpi / 96));
  EXPECT_EQ(client.bottom - client.top, std::lround(800.0 * dpi / 96));

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  RECT outer;
  GetWindowRect(window, &outer);
  // Twice the centres, so an odd difference of sizes rounds within one pixel.
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(WindowsHost, SetupRegistersTheUrlSchemeForTheCurrentUser) {
  HWND window = nullptr;
  auto host = start_ready(L"", window);
  const std::wstring exe = host_exe();
  const std::wstring key = kSchemeKey;
  EXPECT_EQ(registry_text(key, nullptr), L"URL:com.tolmerik.tolmerik protocol");
  EXPECT_EQ(registry_text(key, L"URL Protocol"), L"");
  EXPECT_EQ(registry_text(key + L"\\DefaultIcon", nullptr), exe + L",0");
  EXPECT_EQ(registry_text(key + L"\\shell\\open\\command", nullptr), L"\"" + exe + L"\" \"%1\"");
}

struct SecondLaunchCase {
  const char* name;
  const wchar_t* first_arguments;
  bool minimise_first;
  const wchar_t* second_arguments;
};

TEST_F(WindowsHost, SecondLaunchBringsTheWindowBackAndExitsWithCodeZero) {
  const SecondLaunchCase cases[] = {
      {"started hidden", L"--hidden", false, L""},
      {"minimised", L"", true, L""},
      {"started hidden, deep link", L"--hidden", false, L"tolmerik://auth?code=1"},
  };
  for (const SecondLaunchCase& test : cases) {
    SCOPED_TRACE(test.name);
    fresh_start();
    HWND window = nullptr;
    auto host = start_ready(test.first_arguments, window);
    ASSERT_NE(window, nullptr);
    if (test.minimise_first) {
      ShowWindow(window, SW_MINIMIZE);
      ASSERT_TRUE(wait_until([&] { return IsIconic(window) != FALSE; }, 5000));
    } else {
      // Still hidden a moment later: nothing but a second launch shows it.
      Sleep(300);
      EXPECT_FALSE(IsWindowVisible(window));
    }

    auto second = Host::start(test.second_arguments);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->exit_code(kExitTimeoutMs), std::optional<DWORD>(0));
    EXPECT_EQ(second->main_window(), nullptr);  // it handed over instead of opening a window
    EXPECT_TRUE(wait_until([&] { return IsWindowVisible(window) && !IsIconic(window); }, 5000));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(host->exit_code(0), std::nullopt);  // the first host runs on
  }
}

TEST_F(WindowsHost, ClosingTheLastWindowEndsTheHostWithCodeZero) {
  HWND window = nullptr;
  auto host = start_ready(L"", window);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(host->exit_code(kExitTimeoutMs), std::optional<DWORD>(0));
}

}  // namespace
