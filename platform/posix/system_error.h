// A failed system call as an error: what was tried, then the system's text for errno.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "common/result.h"

namespace platform {

inline common::Failure<common::Error> errno_failure(const std::string& what) {
  return common::fail(what + ": " + std::strerror(errno));
}

}  // namespace platform
