#include "platform/url_scheme.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/desktop_entry.h"
#include "platform/posix/user_files.h"
#include "platform/process.h"

namespace platform {
namespace {

// Identifier and scheme become parts of a desktop file name.
bool is_name_text(std::string_view text) {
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
  static const std::string path = executable_path();
  return path;
}

}  // namespace

common::Status register_url_scheme(std::string_view scheme, std::string_view identifier) {
  if (!is_name_text(scheme) || !is_name_text(identifier)) return common::fail("invalid scheme or identifier");
  if (registered_executable().empty()) return common::fail("the executable path cannot be read");
  auto program = desktop_exec_program(registered_executable());
  if (!program) return common::fail(std::move(program).error());

  const std::string data_home = base_directory("XDG_DATA_HOME", "/.local/share");
  const std::string config_home = base_directory("XDG_CONFIG_HOME", "/.config");
  if (data_home.empty() || config_home.empty()) return common::fail("no home folder");

  const std::string applications = data_home + "/applications";
  const std::string desktop_id = std::string(identifier) + "-" + std::string(scheme) + "-handler.desktop";
  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(identifier) +
                            "\nExec=" + *program + " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + ";\n";
  if (auto s = make_directories(applications); !s) return s;
  if (auto s = write_file(applications + "/" + desktop_id, entry); !s) return s;

  if (auto s = make_directories(config_home); !s) return s;
  const std::string list_path = config_home + "/mimeapps.list";
  auto list = read_file_if_any(list_path);
  if (!list) return common::fail(std::move(list).error());
  return write_file(list_path, with_default_handler(*list, mime, desktop_id));
}

}  // namespace platform
