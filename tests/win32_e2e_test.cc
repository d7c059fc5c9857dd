// End-to-end tests of the Windows build: start the real tolmerik.exe, find its window and its
// registry entries, and launch it a second time. Every wait is bounded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Exact title of the host's main window, matched by main_window and end_running_hosts.
constexpr wchar_t kTitle[] = L"Tolmerik";
// Class and title of the host's hand-over window, which end_running_hosts searches for first.
constexpr wchar_t kHandOverClass[] = L"com.tolmerik.tolmerik-sic";
constexpr wchar_t kHandOverTitle[] = L"com.tolmerik.tolmerik-siw";
// Under HKEY_CURRENT_USER. Deleting it lets a test tell when a fresh host has run its setup.
constexpr wchar_t kSchemeKey[] = L"Software\\Classes\\tolmerik";
// Bounds on waiting for setup and for a process to exit.
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 20000;

bool wait_until(const std::function<bool()>& condition, DWORD timeout_ms) {
  // GetTickCount64 does not wrap, so the deadline compare holds. The condition is tested before
  // the deadline, so a true result on the last poll still counts; it polls every 25 ms.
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
  // GetEnvironmentVariableW returns 0 when unset, and the needed size when the buffer is too
  // small, so only a value that fits is used.
  const DWORD given = GetEnvironmentVariableW(L"TOLMERIK_HOST_EXE", buffer, 4096);
  if (given > 0 && given < 4096) return buffer;
  // Keeps this test program's directory, trailing separator included, then appends the build's
  // relative path. Each char is widened on its own, so the path must be ASCII. GetFullPathNameW
  // folds ".." segments: C:\b\t\x.exe with ..\h.exe gives C:\b\h.exe.
  std::wstring path(buffer, GetModuleFileNameW(nullptr, buffer, 4096));
  path.erase(path.find_last_of(L"\\/") + 1);
  const std::string relative = TOLMERIK_HOST_EXE_RELATIVE;
  path.append(relative.begin(), relative.end());
  const DWORD length = GetFullPathNameW(path.c_str(), 4096, buffer, nullptr);
  return std::wstring(buffer, length);
}

std::optional<std::wstring> registry_text(const std::wstring& subkey, const wchar_t* value) {
  wchar_t data[4096];
  // size is in bytes. RRF_RT_REG_SZ rejects values of other types, and a missing key or value
  // gives nullopt. A null value name reads the key's default value.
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
  // Each round ends one host, found by its hand-over window or else by title, and returns once
  // neither exists. Twenty rounds bound the loop; the 100 ms pause lets a dead process's windows
  // go before the next search.
  for (int tries = 0; tries < 20; ++tries) {
    HWND hwnd = FindWindowW(kHandOverClass, kHandOverTitle);
    if (!hwnd) hwnd = FindWindowW(nullptr, kTitle);
    if (!hwnd) return;
    // A process that cannot be opened is left alone and is found again in the next round.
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
    // The path is quoted so spaces do not split the command line. CreateProcessW may write into
    // the command-line buffer, hence data() of a non-const string.
    std::wstring command_line = L"\"" + host_exe() + L"\"";
    if (!arguments.empty()) command_line += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return nullptr;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    return std::unique_ptr<Host>(new Host(info.hProcess, info.dwProcessId));
  }

  ~Host() {
    // exit_code(0) checks without waiting. A host still running is terminated, then given up to 5
    // s to end before its handle closes.
    if (!exit_code(0)) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }

  std::optional<DWORD> exit_code(DWORD timeout_ms) {
    // nullopt while the process still runs after timeout_ms.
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
    // EnumWindows visits top-level windows, shown or hidden. The callback returns FALSE to stop at
    // the first window of this pid with exactly the title.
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
    // Per-monitor awareness makes window and monitor sizes come back in physical pixels, which the
    // DPI-scaled checks expect.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    fresh_start();
  }
  // No host running and no URL-scheme entries: the next start writes them anew.
  static void fresh_start() {
    end_running_hosts();
    // The result is ignored, so a key already gone is no error.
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
    // The command key appears only after setup, and fresh_start deleted it, so its presence means
    // this host got that far. Failures are EXPECTs so the host is still returned and cleaned up.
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
  // A 1280×800 client area scaled by dpi/96; at 144 DPI this is 1920×1200.
  EXPECT_EQ(client.right - client.left, std::lround(1280.0 * dpi / 96));
  EXPECT_EQ(client.bottom - client.top, std::lround(800.0 * dpi / 96));

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The point (0, 0) lies on the primary monitor; rcWork leaves out the taskbar.
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  RECT outer;
  GetWindowRect(window, &outer);
  // Twice the centres, so an odd difference of sizes rounds within one pixel.
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
  // For example, a work area from 0 to 1920 and a window from -7 to 1928 give sums 1920 and 1921,
  // within the limit.
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(WindowsHost, SetupRegistersTheUrlSchemeForTheCurrentUser) {
  HWND window = nullptr;
  auto host = start_ready(L"", window);
  const std::wstring exe = host_exe();
  const std::wstring key = kSchemeKey;
  // The default value names the protocol, and the empty "URL Protocol" value marks the key as a
  // URL scheme. The command passes the URL as %1, and the icon is the executable's first icon.
  EXPECT_EQ(registry_text(key, nullptr), L"URL:com.tolmerik.tolmerik protocol");
  EXPECT_EQ(registry_text(key, L"URL Protocol"), L"");
  EXPECT_EQ(registry_text(key + L"\\DefaultIcon", nullptr), exe + L",0");
  EXPECT_EQ(registry_text(key + L"\\shell\\open\\command", nullptr), L"\"" + exe + L"\" \"%1\"");
}

// first_arguments start the first host, whose window is minimised when minimise_first is set; the
// second launch gets second_arguments.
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
  // Each case begins with fresh_start, so the host from the case before is ended first;
  // SCOPED_TRACE names the case in failures.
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

    // The second start must hand over to the first host and exit with code 0 within
    // kExitTimeoutMs.
    auto second = Host::start(test.second_arguments);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->exit_code(kExitTimeoutMs), std::optional<DWORD>(0));
    EXPECT_EQ(second->main_window(), nullptr);  // it handed over instead of opening a window
    // Waited for, since the first host shows its window only after the hand-over. The states are
    // then checked one by one so a failure names which one, and the window must also be in front.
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
  // Posted rather than sent, so the test does not block on the host's window procedure.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(host->exit_code(kExitTimeoutMs), std::optional<DWORD>(0));
}

// The executable as Explorer, Task Manager and the loader see it, read without starting it.
class WindowsExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data and image resource: no code of the host runs, but its resources can be found
    // and locked.
    module_ = LoadLibraryExW(host_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot open " << std::string(host_exe().begin(), host_exe().end());
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  std::optional<std::vector<std::uint8_t>> resource(LPCWSTR name, LPCWSTR type) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module_, found);
    // The locked pointer stays valid only while module_ is loaded, so the bytes are copied out.
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

std::wstring text_of_guid(const GUID& id) {
  wchar_t text[40];
  // Lowercase hex in 8-4-4-4-12 groups without braces, the form of the expected set in the
  // manifest test.
  std::swprintf(text, 40, L"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

TEST_F(WindowsExecutable, VersionInformationNamesTheProductItsVersionAndPublisher) {
  const std::wstring exe = host_exe();
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major version and the low word the minor: (1 << 16) | 17 is 0x00010011.
  EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 17u);  // 1.17
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);                // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 17u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x0409);  // English (United States)
  // Language 0x0409 and code page 1200 (0x04B0) form the string-table key "040904B0" used below.
  EXPECT_EQ(translation->code_page, 1200);   // Unicode

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"CompanyName", L"Tolmerik"},  {L"FileDescription", L"Tolmerik"},      {L"FileVersion", L"1.17.0"},
      {L"InternalName", L"tolmerik"}, {L"OriginalFilename", L"tolmerik.exe"}, {L"ProductName", L"Tolmerik"},
      {L"ProductVersion", L"1.17.0"},
  };
  for (const auto& [name, expected] : strings) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
        << std::string(path.begin(), path.end());
    EXPECT_EQ(std::wstring(value), expected) << std::string(path.begin(), path.end());
  }
}

TEST_F(WindowsExecutable, ManifestAsksForPerMonitorDpiNamesItsSystemsAndRunsAsInvoker) {
  const auto manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_TRUE(manifest) << "no application manifest";

  // Read by the system's own manifest parser, as the loader reads it.
  const std::wstring exe = host_exe();
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = exe.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  // Fails with INVALID_HANDLE_VALUE when the manifest does not parse.
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest does not parse: " << GetLastError();

  const std::pair<const wchar_t*, const wchar_t*> settings[] = {
      {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"},
      {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
  };
  // In the same order as settings.
  const wchar_t* const expected_settings[] = {L"PerMonitorV2, PerMonitor", L"true/pm"};
  for (std::size_t i = 0; i < 2; ++i) {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, context, settings[i].first, settings[i].second, value, 64, &written))
        << std::string(settings[i].second, settings[i].second + std::wcslen(settings[i].second));
    EXPECT_EQ(std::wstring(value), expected_settings[i]);
  }

  // The layout the system fills in since Windows 10 (this build's headers have the older one,
  // without the highest version tested).
  struct CompatibilityElement {
    GUID id;
    DWORD type;
    ULONGLONG max_version_tested;
  };
  struct CompatibilityInformation {
    DWORD count;
    CompatibilityElement elements[8];
  } compatibility{};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, &compatibility,
                           sizeof compatibility, &written));
  ASSERT_LE(compatibility.count, 8u);
  // written must equal the header plus count elements. This checks that the local layout matches
  // the one the system filled in.
  ASSERT_EQ(written, offsetof(CompatibilityInformation, elements) + compatibility.count * sizeof(CompatibilityElement));
  std::set<std::wstring> systems;
  // Only OS elements count; elements of other types are skipped.
  for (DWORD i = 0; i < compatibility.count; ++i)
    if (compatibility.elements[i].type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
      systems.insert(text_of_guid(compatibility.elements[i].id));
  EXPECT_EQ(systems, (std::set<std::wstring>{
                         L"35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // Windows 7
                         L"4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // Windows 8
                         L"1f676c76-80e1-4239-95bb-83d0f6d0da78",  // Windows 8.1
                         L"8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  // Windows 10 and 11
                     }));

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &run_level, sizeof run_level,
                           &written));
  // asInvoker with uiAccess false: the host starts without elevation.
  EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level.UiAccess, 0u);
  ReleaseActCtx(context);
}

#pragma pack(push, 2)
// Packed to 2 bytes so the entry has no padding. It stays 14 bytes rather than rounding up to 16
// for its DWORD, as the size check in the icon test requires.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

// The side of one image of an icon resource: a bitmap's header, or a PNG's first chunk.
std::optional<int> image_side(const std::vector<std::uint8_t>& image) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A PNG's width sits big-endian at bytes 16 to 19, after the 8-byte signature and the IHDR
  // chunk's length and type.
  if (image.size() >= 24 && std::memcmp(image.data(), kPng, 8) == 0)
    return image[16] << 24 | image[17] << 16 | image[18] << 8 | image[19];
  if (image.size() < sizeof(BITMAPINFOHEADER)) return std::nullopt;
  BITMAPINFOHEADER header;
  std::memcpy(&header, image.data(), sizeof header);
  // For example, a 32-pixel image has biHeight 64.
  if (header.biHeight != 2 * header.biWidth) return std::nullopt;  // colour and mask, one above the other
  return header.biWidth;
}

TEST_F(WindowsExecutable, IconHasAnImageOfEverySizeTheSystemAsksFor) {
  const auto group = resource(MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_TRUE(group);
  ASSERT_GE(group->size(), sizeof(GroupIconHeader));
  GroupIconHeader header;
  std::memcpy(&header, group->data(), sizeof header);
  // The group must hold exactly count entries after its header.
  ASSERT_EQ(group->size(), sizeof header + header.count * sizeof(GroupIconEntry));
  std::set<int> sizes;
  for (WORD i = 0; i < header.count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group->data() + sizeof header + i * sizeof entry, sizeof entry);
    // A width of 0 stands for 256, which a byte cannot hold.
    sizes.insert(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));

  for (const int side : sizes) {
    SCOPED_TRACE(side);
    // The system's own pick for that size is an image made for it, not one it would scale.
    const int id = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group->data()), TRUE, side, side, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    const auto image = resource(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_TRUE(image);
    // The picked image must be exactly side pixels wide.
    EXPECT_EQ(image_side(*image), side);

    // Loading checks that the image is usable. GetIconInfo returns new bitmaps, which are deleted
    // along with the icon.
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image->data()), static_cast<DWORD>(image->size()), TRUE,
                                          0x00030000, side, side, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_TRUE(info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, side);
    EXPECT_EQ(bitmap.bmHeight, side);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

}  // namespace
