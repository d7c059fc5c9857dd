// The shell's JSON reader and writer. Objects keep their keys in sorted order.
#pragma once

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::json;

}  // namespace shell
