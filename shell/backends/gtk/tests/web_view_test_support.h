// What the tests that open real web views (under Xvfb) share.
#pragma once

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/core/app.h"

namespace shell::testing {

// Data and cache folders of this process's own under `name` in the build tree (GLib reads them
// once), and no accessibility bus, which Xvfb has none of. The folders are left in place: the web
// processes may still write there after a test.
inline void use_own_web_folders(const std::string& name) {
  const auto home = std::filesystem::current_path() / name / std::to_string(getpid());
  std::filesystem::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
}

// Runs the application's loop to its end; one still running after `seconds` is ended with 99.
inline int run_with_time_out(App& app, guint seconds) {
  const guint timer = g_timeout_add_seconds(
      seconds,
      [](gpointer data) {
        static_cast<App*>(data)->exit(99);
        return G_SOURCE_REMOVE;
      },
      &app);
  const int code = app.run();
  g_source_remove(timer);
  return code;
}

}  // namespace shell::testing
