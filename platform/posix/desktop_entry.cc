/*
 * Builds the text of desktop-entry and mimeapps.list files. desktop_exec_argument quotes one Exec
 * argument and then passes the result through desktop_string_value, so each argument carries two
 * layers of escaping. with_default_handler rewrites a mimeapps.list line by line, replacing or
 * adding one key and copying other lines unchanged.
 */
#include "platform/posix/desktop_entry.h"

#include <vector>

#include "common/utf.h"

namespace platform {
namespace {

// A trailing '\r' is also dropped, so group headers and keys in files with CRLF line ends still
// match.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

common::Result<std::string> desktop_exec_argument(std::string_view argument) {
  if (!common::is_valid_utf8(argument)) return common::fail("an Exec argument is not valid UTF-8");
  // The characters the quoting rule reserves, and a carriage return, which readers take for
  // white space.
  constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#`()";
  // For example, the argument a\b is quoted to "a\\b", and the string escapes then double each
  // backslash to give "a\\\\b"; an argument such as --hidden stays bare.
  const bool quoted = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string text = quoted ? "\"" : "";
  for (char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) text += '\\';
    // A percent sign is doubled whether quoted or not, because a single one would start a field
    // code.
    if (c == '%') text += '%';
    text += c;
  }
  if (quoted) text += '"';
  // The control check runs on the finished text. Newline, tab and return pass because
  // desktop_string_value turns them into \n, \t and \r.
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F)
      return common::fail("an Exec argument holds a control character");
  return desktop_string_value(text);
}

std::string desktop_string_value(std::string_view text) {
  std::string line;
  for (char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
  return line;
}

std::string with_default_handler(std::string_view list, std::string_view mime, std::string_view desktop_id) {
  constexpr std::string_view kGroup = "[Default Applications]";
  const std::string entry = std::string(mime) + "=" + std::string(desktop_id) + ";";
  std::vector<std::string> lines;
  // in_default marks any [Default Applications] group, in_first_default only the first such group.
  // insert_at stays just past the last non-blank line of that first group.
  bool in_default = false, seen_default = false, in_first_default = false, written = false;
  std::size_t insert_at = 0;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view line = list.substr(start, end - start);
    start = end + 1;
    const std::string_view trimmed = trim(line);
    // Group headers are copied unchanged; entering the first default group sets insert_at right
    // after its header.
    if (trimmed.starts_with('[')) {
      in_default = trimmed == kGroup;
      in_first_default = in_default && !seen_default;
      seen_default = seen_default || in_default;
      lines.emplace_back(line);
      if (in_first_default) insert_at = lines.size();
      continue;
    }
    const std::size_t equals = line.find('=');
    if (in_default && equals != std::string_view::npos && trim(line.substr(0, equals)) == mime) {
      // Only the first matching key, in whichever default group holds it first, is replaced; later
      // duplicates are dropped.
      if (written) continue;
      lines.push_back(entry);
      written = true;
    } else {
      lines.emplace_back(line);
    }
    // Blank lines do not move insert_at, so a new key goes before the blank lines that close the
    // group. For "[Default Applications]", "text/html=a.desktop;", "", "[Added Associations]" the
    // key lands at index 2, right after the html line.
    if (in_first_default && !trimmed.empty()) insert_at = lines.size();
  }
  if (!written) {
    if (seen_default) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
    } else {
      // A blank line separates the new group from earlier text unless that text already ends with
      // one; an empty input gives just the group and the key.
      if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
      lines.emplace_back(kGroup);
      lines.push_back(entry);
    }
  }
  std::string out;
  // Every line, the last included, ends with '\n'.
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace platform
