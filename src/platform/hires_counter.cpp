/*
 * Reads CLOCK_MONOTONIC as a nanosecond count, so the frequency is a fixed 1000000000 per second
 * once clock_getres succeeds.
 */
#include "platform/hires_counter.h"

#include <time.h>

namespace talvane {

std::optional<std::int64_t> hiresCounterFrequency() {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return std::nullopt;
    return 1000000000;
}

std::int64_t hiresCounterNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 500 ns give 2000000500.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace talvane
