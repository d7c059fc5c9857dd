// What the Linux end-to-end tests read off the desktop: the reports a test page hands to the
// opener (https://e2e.invalid/<tag>?<JSON>, recorded by the sandbox), and X windows, looked at
// with xdotool on the display of the test's environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/host_process.h"

namespace testing_support {

inline constexpr const char* kReportPrefix = "https://e2e.invalid/";

// The page's first report under `tag`, waiting for it at most `timeout`.
std::optional<nlohmann::json> page_report(const HostSandbox& sandbox, const std::string& tag,
                                          std::chrono::milliseconds timeout);
// How many reports under `tag` the page has made.
std::size_t report_count(const HostSandbox& sandbox, const std::string& tag);

// The X window titled exactly `title` (of process `pid` when it is positive); with `visible`,
// only a mapped one.
std::optional<std::string> x_window(const std::string& title, pid_t pid, bool visible,
                                    const std::filesystem::path& scratch);
// A window's X, Y, WIDTH and HEIGHT as xdotool gives them.
std::map<std::string, int> x_geometry(const std::string& id, const std::filesystem::path& scratch);

}  // namespace testing_support
