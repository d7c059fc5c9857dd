// The setup step: runs once the event loop is ready and window main exists.
#pragma once

#include "common/result.h"
#include "shell/core/app.h"

namespace host {

common::Status app_setup(shell::App& app);

}  // namespace host
