// Where the single-instance lock and socket live on Linux (shared by the implementation and its
// tests).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user that nobody else
// may enter, else <$TMPDIR or /tmp>/runtime-<uid>, made (mode 0700) or checked the same way.
common::Result<std::string> runtime_directory();

// runtime folder + "/" + identifier + suffix. Refuses an identifier that is not a plain file name
// and a path too long for a socket address.
common::Result<std::string> instance_object_path(const std::string& identifier, std::string_view suffix);

}  // namespace platform
