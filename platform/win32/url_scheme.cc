/*
 * Registers a URL scheme for the current user under Software\Classes, so the shell opens links of
 * that scheme with this executable. The scheme key gets a description as its default value and the
 * empty "URL Protocol" value. A DefaultIcon subkey points at the executable's first icon, and a
 * shell\open\command subkey passes the link as one quoted argument. RegistryKey closes each opened
 * key when it leaves scope. create_key and set_text turn registry status codes into error texts.
 */
#include "platform/url_scheme.h"

#include <windows.h>

#include <string>

#include "common/utf.h"
#include "common/windows_path.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

// An open registry key, closed on every path out.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  // The slot RegCreateKeyExW fills. Using it on a key that already holds a handle would lose that
  // handle without closing it.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so the buffer is only
// reinterpreted. The pointer lasts while the string lives unchanged.
LPCWSTR wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

common::Status registry_failure(LSTATUS code) { return common::fail(system_error_text(static_cast<DWORD>(code))); }

common::Status create_key(HKEY parent, const std::u16string& path, RegistryKey& key) {
  // Opens the key if it exists and creates it otherwise. NON_VOLATILE keeps it across restarts.
  const LSTATUS status = RegCreateKeyExW(parent, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                         nullptr, key.out(), nullptr);
  return status == ERROR_SUCCESS ? common::ok() : registry_failure(status);
}

// `name` empty: the key's default value.
common::Status set_text(const RegistryKey& key, const std::u16string& name, const std::u16string& data) {
  // For "abc": (3 + 1) * 2 = 8 bytes.
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(char16_t));  // with the closing NUL
  const LSTATUS status = RegSetValueExW(key.get(), name.empty() ? nullptr : wide(name), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  return status == ERROR_SUCCESS ? common::ok() : registry_failure(status);
}

// Found once per process: a moved executable is registered at its new place on its next start.
const std::u16string& registered_executable() {
  // A function-local static is built once, even with several threads calling.
  static const std::u16string path = common::plain_windows_path(executable_path_utf16());
  return path;
}

}  // namespace

common::Status register_url_scheme(std::string_view scheme, std::string_view identifier, std::string_view) {
  const std::u16string& executable = registered_executable();
  // An empty path means the executable's path could not be found. The cause is taken from the
  // thread's last error.
  if (executable.empty()) return common::fail(system_error_text(GetLastError()));

  RegistryKey scheme_key;
  if (auto s = create_key(HKEY_CURRENT_USER, u"Software\\Classes\\" + common::utf8_to_utf16(scheme), scheme_key); !s)
    return s;
  // With identifier "app" the description reads "URL:app protocol".
  if (auto s = set_text(scheme_key, u"", u"URL:" + common::utf8_to_utf16(identifier) + u" protocol"); !s) return s;
  // The mere presence of this empty value marks the key as a URL scheme for the shell.
  if (auto s = set_text(scheme_key, u"URL Protocol", u""); !s) return s;

  RegistryKey icon_key;
  if (auto s = create_key(scheme_key.get(), u"DefaultIcon", icon_key); !s) return s;
  // ",0" picks the first icon resource of the executable.
  if (auto s = set_text(icon_key, u"", executable + u",0"); !s) return s;

  RegistryKey command_key;
  if (auto s = create_key(scheme_key.get(), u"shell\\open\\command", command_key); !s) return s;
  // The shell replaces %1 with the opened link. The quotes keep a path or link with spaces as one
  // argument each, as in "<executable>" "app:open".
  return set_text(command_key, u"", u"\"" + executable + u"\" \"%1\"");
}

}  // namespace platform
