// Percent-decoding of URL text to bytes, as browsers do it: "%" followed by two hex digits becomes
// that byte; any other "%" stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace common
