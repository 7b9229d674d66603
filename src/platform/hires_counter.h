#pragma once
// The high-resolution performance counter: CLOCK_MONOTONIC in nanoseconds.

#include <cstdint>
#include <optional>

namespace talvane {

// Counts per second, or nothing when the counter is not available.
std::optional<std::int64_t> hiresCounterFrequency();
std::int64_t hiresCounterNow();

}  // namespace talvane
