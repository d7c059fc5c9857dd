// generated_context: builds the application context of this build, once per run, on the context
// thread.
#pragma once

#include "common/result.h"
#include "host/src/assets/embedded_file_table.h"
#include "host/src/context/application_context.h"

namespace host {

// In this order: the configuration, the page files' table, the default window icon, the package
// information, the permission catalogue, then the grants with the opener's global scope. An
// error (a version text that does not parse) is unrecoverable: the start-up ends.
common::Result<ApplicationContext> generated_context(const EmbeddedFileTable& page_files);

}  // namespace host
