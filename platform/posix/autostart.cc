// Start at login on Linux desktops: "$XDG_CONFIG_HOME/autostart/<name>.desktop" (by default
// under ~/.config), as the XDG autostart rules describe.
#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/desktop_entry.h"
#include "platform/posix/user_files.h"

namespace platform {
namespace {

// The entry's file name comes from the product name; it may not leave the folder.
common::Result<std::string> entry_path(std::string_view name) {
  // Rejects names that would leave the autostart folder or name no file: empty, ".", "..", or any
  // '/' or NUL. The two-byte string_view is needed because a plain "/\0" literal would stop at its
  // NUL. For example, "../x" fails on its slash.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return common::fail("invalid start-at-login entry name: " + std::string(name));
  const std::string config = base_directory("XDG_CONFIG_HOME", "/.config");
  // Without this check an empty folder would give the root-level path "/autostart/<name>.desktop".
  if (config.empty()) return common::fail("no configuration folder for the current user");
  return config + "/autostart/" + std::string(name) + ".desktop";
}

// Splits at '\n' only. A final newline adds no empty last line, while blank lines in between are
// kept; "a\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

common::Result<bool> autostart_is_enabled(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return common::fail(std::move(path).error());
  // A missing file means the entry is off, not an error; only a failed read of an existing file is
  // one.
  if (access(path->c_str(), F_OK) != 0) return false;
  auto text = read_file_if_any(*path);
  if (!text) return common::fail(std::move(text).error());
  // An entry the user switched off stays in place with Hidden=true.
  for (const std::string& line : lines_of(*text))
    if (line == "Hidden=true") return false;
  return true;
}

common::Status autostart_enable(const AutostartEntry& entry) {
  auto path = entry_path(entry.name);
  if (!path) return common::fail(std::move(path).error());
  if (entry.executable.empty()) return common::fail("the program to start is unknown");
  auto exec = desktop_exec_argument(entry.executable);
  if (!exec) return common::fail(std::move(exec).error());
  // Each argument is quoted on its own and joined to the program with single spaces, giving for
  // example "Exec=/opt/t --hidden".
  for (const std::string& argument : entry.arguments) {
    auto quoted = desktop_exec_argument(argument);
    if (!quoted) return common::fail(std::move(quoted).error());
    *exec += " " + *quoted;
  }
  // The folder is the path up to its last slash, which entry_path always puts just before the file
  // name.
  const std::string folder = path->substr(0, path->rfind('/'));
  if (auto made = make_directories(folder); !made) return made;
  // The Exec value is written as built, since desktop_exec_argument already applied the file's
  // string escapes; the name goes through them here.
  return write_file(*path, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + desktop_string_value(entry.name) +
                               "\nComment=" + desktop_string_value(entry.name) + " start at login\nExec=" + *exec +
                               "\nStartupNotify=false\nTerminal=false\n");
}

common::Status autostart_disable(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return common::fail(std::move(path).error());
  // A file already gone (ENOENT) counts as success; any other failure is reported with the
  // system's message.
  if (unlink(path->c_str()) != 0 && errno != ENOENT)
    return common::fail("cannot remove " + *path + ": " + std::strerror(errno));
  return common::ok();
}

std::optional<std::string> autostart_command(std::string_view name) {
  auto path = entry_path(name);
  // An invalid name and a missing file both give nothing.
  if (!path || access(path->c_str(), F_OK) != 0) return std::nullopt;
  auto text = read_file_if_any(*path);
  if (!text) return std::nullopt;
  for (const std::string& line : lines_of(*text))
    if (line.starts_with("Exec=")) return line.substr(5);
  // An entry without an Exec= line gives an empty string, which callers can tell apart from no
  // entry at all.
  return std::string();
}

}  // namespace platform
