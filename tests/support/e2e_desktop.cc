/*
 * Reads what a test page reports and what the X display shows. The page reports by asking the
 * desktop to open a URL; the sandbox's xdg-open logs each one, and these functions scan that log
 * for lines beginning with the prefix, the tag and "?", then percent-decode and parse the rest as
 * JSON. Windows and their geometry come from running xdotool through run_tool.
 */
#include "tests/support/e2e_desktop.h"

#include <sstream>
#include <vector>

#include "common/percent.h"

namespace testing_support {

namespace {

std::optional<nlohmann::json> find_report(const HostSandbox& sandbox, const std::string& tag) {
  const std::string prefix = std::string(kReportPrefix) + tag + "?";
  for (const std::string& line : sandbox.opened())
    if (line.starts_with(prefix))
      return nlohmann::json::parse(common::percent_decode(line.substr(prefix.size())), nullptr, false);
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> page_report(const HostSandbox& sandbox, const std::string& tag,
                                          std::chrono::milliseconds timeout) {
  std::optional<nlohmann::json> found;
  // The opener log is reread on every 20 ms pass of wait_until until the tag shows up or the
  // timeout passes.
  wait_until([&] { return (found = find_report(sandbox, tag)).has_value(); }, timeout);
  return found;
}

std::size_t report_count(const HostSandbox& sandbox, const std::string& tag) {
  const std::string prefix = std::string(kReportPrefix) + tag + "?";
  std::size_t count = 0;
  for (const std::string& line : sandbox.opened()) count += line.starts_with(prefix);
  return count;
}

std::optional<std::string> x_window(const std::string& title, pid_t pid, bool visible,
                                    const std::filesystem::path& scratch) {
  std::vector<std::string> args = {"xdotool", "search", "--all"};
  if (visible) args.push_back("--onlyvisible");
  if (pid > 0) args.insert(args.end(), {"--pid", std::to_string(pid)});
  args.insert(args.end(), {"--name", "^" + title + "$"});
  auto out = run_tool(args, scratch);
  if (!out || out->empty()) return std::nullopt;
  return out->substr(0, out->find('\n'));
}

std::map<std::string, int> x_geometry(const std::string& id, const std::filesystem::path& scratch) {
  std::map<std::string, int> values;
  auto out = run_tool({"xdotool", "getwindowgeometry", "--shell", id}, scratch);
  std::istringstream in(out.value_or(""));
  for (std::string line; std::getline(in, line);)
    if (const auto eq = line.find('='); eq != std::string::npos && eq + 1 < line.size())
      values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  return values;
}

}  // namespace testing_support
