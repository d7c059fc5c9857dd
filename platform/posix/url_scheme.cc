/*
 * Registers the running program as the desktop's handler for a URL scheme. It writes a hidden
 * desktop entry whose Exec line runs the program with the URL. It then makes that entry the
 * default for the scheme's x-scheme-handler type in the user's mimeapps.list. The entry is written
 * first, so the list never names a file that is not there yet.
 */
#include "platform/url_scheme.h"

#include <string>

#include "common/url.h"
#include "platform/posix/desktop_entry.h"
#include "platform/posix/scheme_handler.h"
#include "platform/posix/user_files.h"
#include "platform/process.h"

namespace platform {
namespace {

// The identifier becomes part of a desktop file name.
bool is_file_name_text(std::string_view text) {
  // A leading dot would give a hidden file name. "com.example.app" passes, while "a/b" and "a b"
  // fail.
  if (text.empty() || text.front() == '.') return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// Found once per process, like the path written into the Windows registry.
const std::string& registered_executable() {
  // A function-local static is initialised once, even when callers run on several threads.
  static const std::string path = executable_path();
  return path;
}

}  // namespace

common::Status register_scheme_handler(std::string_view program, std::string_view scheme, std::string_view identifier,
                                       std::string_view name) {
  if (!common::is_url_scheme(scheme) || !is_file_name_text(identifier))
    return common::fail("invalid scheme or identifier");
  if (program.empty()) return common::fail("the executable path cannot be read");
  auto exec = desktop_exec_argument(program);
  if (!exec) return common::fail(std::move(exec).error());

  const std::string data_home = base_directory("XDG_DATA_HOME", "/.local/share");
  const std::string config_home = base_directory("XDG_CONFIG_HOME", "/.config");
  if (data_home.empty() || config_home.empty()) return common::fail("no home folder");

  const std::string applications = data_home + "/applications";
  // For identifier "org.example" and scheme "demo", this gives "org.example-demo-handler.desktop"
  // and the type "x-scheme-handler/demo".
  const std::string desktop_id = std::string(identifier) + "-" + std::string(scheme) + "-handler.desktop";
  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  // The desktop-entry format replaces %u with the one URL being opened.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + desktop_string_value(name) +
                            "\nExec=" + *exec + " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + ";\n";
  if (auto s = make_directories(applications); !s) return s;
  if (auto s = write_file(applications + "/" + desktop_id, entry); !s) return s;

  if (auto s = make_directories(config_home); !s) return s;
  const std::string list_path = config_home + "/mimeapps.list";
  // A missing list reads as empty, so the first registration creates it.
  auto list = read_file_if_any(list_path);
  if (!list) return common::fail(std::move(list).error());
  return write_file(list_path, with_default_handler(*list, mime, desktop_id));
}

common::Status register_url_scheme(std::string_view scheme, std::string_view identifier, std::string_view name) {
  return register_scheme_handler(registered_executable(), scheme, identifier, name);
}

}  // namespace platform
