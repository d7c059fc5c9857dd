// Hands a URL to the system's default handler for its scheme (browser, mail program, dialler).
#pragma once

#include <string_view>

#include "common/result.h"

namespace platform {

// Returns once the handler has been started; the URL is passed as one argument, never through a
// shell. Fails when no handler could be started.
common::Status open_url(std::string_view url);

}  // namespace platform
