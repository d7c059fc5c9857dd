// generated_context: builds the application context of this build, once per run, on the context
// thread.
#pragma once

#include "common/result.h"
#include "host/src/context/application_context.h"

namespace host {

// The configuration first, then the page files, the default window icon, the package
// information and the command authority. An error is unrecoverable: the start-up ends.
common::Result<ApplicationContext> generated_context();

}  // namespace host
