// Start at login on Windows: the value `name` under the current user's Run key holds the
// command line, and the same value under Explorer's StartupApproved\Run records whether the user
// switched it off in Task Manager (12 bytes; an odd first byte means off).
#include "platform/autostart.h"

#include <windows.h>

#include "common/command_line.h"
#include "common/utf.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Converts UTF-8 to UTF-16 and copies the units into a wstring; this works because wchar_t is 16
// bits wide on Windows.
std::wstring wide(std::string_view text) {
  const std::u16string u = common::utf8_to_utf16(text);
  return std::wstring(u.begin(), u.end());
}

// The error text is the given context, a colon and the system's message for the registry status
// code.
std::string failure(const char* what, LSTATUS status) {
  return std::string(what) + ": " + system_error_text(static_cast<DWORD>(status));
}

// One argument as the C run time's command-line parser reads it back.
std::wstring quote_argument(const std::wstring& argument) {
  // Goes through the u16string quoting helper and back, since wstring and u16string hold the same
  // 16-bit units here.
  const std::u16string quoted =
      common::quote_command_line_argument(std::u16string(argument.begin(), argument.end()));
  return std::wstring(quoted.begin(), quoted.end());
}

// Reads a REG_SZ value, or a REG_BINARY value for any other `type`, in two calls: the first gets
// the size, the second the data. It returns nullopt when the value is missing, has a different
// type or either call fails; the size from the second call trims the buffer.
std::optional<std::vector<BYTE>> read_value(const wchar_t* key, const std::wstring& name, DWORD type) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), type == REG_SZ ? RRF_RT_REG_SZ : RRF_RT_REG_BINARY, nullptr,
                   nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<BYTE> data(size);
  if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), type == REG_SZ ? RRF_RT_REG_SZ : RRF_RT_REG_BINARY, nullptr,
                   data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  return data;
}

// Only an empty name is refused, so the message then ends right after the colon.
common::Status check_name(std::string_view name) {
  if (name.empty()) return common::fail("invalid start-at-login entry name: " + std::string(name));
  return common::ok();
}

}  // namespace

// The entry counts as enabled when the Run value exists as a string and the approval value is
// missing, empty or has an even first byte; for example, a first byte of 3 reads as switched off
// and 2 as on.
common::Result<bool> autostart_is_enabled(std::string_view name) {
  if (auto valid = check_name(name); !valid) return common::fail(std::move(valid).error());
  const std::wstring value = wide(name);
  if (!read_value(kRunKey, value, REG_SZ)) return false;
  const auto approval = read_value(kApprovedKey, value, REG_BINARY);
  return !approval || approval->empty() || ((*approval)[0] & 1) == 0;
}

common::Status autostart_enable(const AutostartEntry& entry) {
  if (auto valid = check_name(entry.name); !valid) return valid;
  if (entry.executable.empty()) return common::fail("the program to start is unknown");
  // The executable is put in double quotes without escaping, so a path with spaces still reads as
  // one program, followed by each argument quoted for the C run time.
  std::wstring command = L"\"" + wide(entry.executable) + L"\"";
  for (const std::string& argument : entry.arguments) command += L" " + quote_argument(wide(argument));
  const std::wstring value = wide(entry.name);

  HKEY run = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run, nullptr);
  if (status != ERROR_SUCCESS) return common::fail(failure("cannot open the Run key", status));
  // The size in bytes includes the terminating null, at two bytes per character.
  status = RegSetValueExW(run, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(run);
  if (status != ERROR_SUCCESS) return common::fail(failure("cannot write the Run value", status));

  // Switching it on here also lifts an earlier "off" from Task Manager: the user asked again.
  HKEY approved = nullptr;
  status = RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &approved, nullptr);
  if (status != ERROR_SUCCESS) return common::fail(failure("cannot open the StartupApproved key", status));
  // The first byte is even, which autostart_is_enabled reads as on; the other 11 bytes are zero.
  // If this write fails, the Run value written above stays in place.
  const BYTE enabled[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  status = RegSetValueExW(approved, value.c_str(), 0, REG_BINARY, enabled, sizeof enabled);
  RegCloseKey(approved);
  if (status != ERROR_SUCCESS) return common::fail(failure("cannot write the StartupApproved value", status));
  return common::ok();
}

// Removes the value from both keys; a value that is already missing counts as success, so
// disabling twice succeeds.
common::Status autostart_disable(std::string_view name) {
  if (auto valid = check_name(name); !valid) return valid;
  const std::wstring value = wide(name);
  for (const wchar_t* key : {kRunKey, kApprovedKey}) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return common::fail(failure("cannot remove the start-at-login entry", status));
  }
  return common::ok();
}

std::optional<std::string> autostart_command(std::string_view name) {
  const auto data = read_value(kRunKey, wide(name), REG_SZ);
  if (!data) return std::nullopt;
  // The bytes are read as UTF-16 units, and an odd trailing byte is dropped by the division; the
  // trailing nulls left by the stored terminator are then stripped.
  std::u16string text(reinterpret_cast<const char16_t*>(data->data()), data->size() / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return common::utf16_to_utf8(text);
}

}  // namespace platform
