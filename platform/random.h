// The system's random source.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills `out` from the system's random source. The source does not fail on supported systems;
// if it ever does, the process ends rather than run with predictable bytes.
void fill_random(std::span<std::uint8_t> out);

}  // namespace platform
