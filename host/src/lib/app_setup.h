// The setup step: runs once on the main thread when the event loop is ready and window `main`
// exists.
#pragma once

#include <vector>

#include "common/result.h"
#include "platform/process.h"
#include "shell/core/app.h"

namespace host {

// Keeps `main` hidden when the process was started with "--hidden", then registers every desktop
// URL scheme of the deep-link settings for the current user. Always succeeds: a failed
// registration ends the registrations and is dropped.
common::Status app_setup(shell::App& app);

// True when an argument, the program path included, is exactly "--hidden".
bool started_hidden(const std::vector<platform::Argument>& args);

}  // namespace host
