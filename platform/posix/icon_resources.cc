#include "platform/posix/icon_resources.h"

namespace platform {

// Replaced by the table of an executable that has icon resources. Kept in a file of its own so
// that no caller can inline this empty default.
[[gnu::weak]] std::span<const IconResource> icon_resources() { return {}; }

}  // namespace platform
