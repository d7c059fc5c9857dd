#include "host/src/lib/app_setup.h"

namespace host {

common::Status app_setup(shell::App&) { return common::ok(); }

}  // namespace host
