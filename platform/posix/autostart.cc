// Start at login on Linux desktops: "$XDG_CONFIG_HOME/autostart/<name>.desktop" (by default
// under ~/.config), as the XDG autostart rules describe.
#include "platform/autostart.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string error_text(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.config";
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return std::string(user->pw_dir) + "/.config";
  return {};
}

// The entry's file name comes from the product name; it may not leave the folder.
common::Result<std::string> entry_path(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return common::fail("invalid start-at-login entry name: " + std::string(name));
  const std::string config = config_home();
  if (config.empty()) return common::fail("no configuration folder for the current user");
  return config + "/autostart/" + std::string(name) + ".desktop";
}

common::Status make_folder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return common::ok();
  return common::fail(error_text("cannot create " + path, errno));
}

// One argument of an Exec key: quoted when it holds anything beyond a plain set, with the
// quoting rules of desktop entries, then escaped as a desktop-entry string value.
std::string exec_argument(const std::string& argument) {
  std::string out;
  const bool plain = !argument.empty() && argument.find_first_not_of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_./+,:@=") == std::string::npos;
  if (plain) return argument;
  out += '"';
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  std::string escaped;
  for (const char c : out) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '%') escaped += "%%";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

// A desktop-entry string value on one line.
std::string entry_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

common::Result<bool> autostart_is_enabled(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return common::fail(std::move(path).error());
  const auto text = read_file(*path);
  if (!text) return false;
  // An entry the user switched off stays in place with Hidden=true.
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);)
    if (line == "Hidden=true") return false;
  return true;
}

common::Status autostart_enable(const AutostartEntry& entry) {
  auto path = entry_path(entry.name);
  if (!path) return common::fail(std::move(path).error());
  if (entry.executable.empty()) return common::fail("the program to start is unknown");
  const std::string config = config_home();
  if (auto made = make_folder(config, 0700); !made) return made;
  if (auto made = make_folder(config + "/autostart", 0755); !made) return made;

  std::string exec = exec_argument(entry.executable);
  for (const std::string& argument : entry.arguments) exec += " " + exec_argument(argument);
  const std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entry_value(entry.name) +
                           "\nComment=" + entry_value(entry.name) + " start at login\nExec=" + exec +
                           "\nStartupNotify=false\nTerminal=false\n";

  // Written beside and renamed over, so a half-written entry is never started.
  const std::string temp = *path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return common::fail(error_text("cannot write " + temp, errno));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      close(fd);
      unlink(temp.c_str());
      return common::fail(error_text("cannot write " + temp, error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 || rename(temp.c_str(), path->c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return common::fail(error_text("cannot write " + *path, error));
  }
  return common::ok();
}

common::Status autostart_disable(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return common::fail(std::move(path).error());
  if (unlink(path->c_str()) != 0 && errno != ENOENT) return common::fail(error_text("cannot remove " + *path, errno));
  return common::ok();
}

std::optional<std::string> autostart_command(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return std::nullopt;
  const auto text = read_file(*path);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Exec=")) return line.substr(5);
  return std::string();
}

}  // namespace platform
