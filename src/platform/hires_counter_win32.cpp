// The high-resolution performance counter: QueryPerformanceCounter and its frequency.

#include "platform/hires_counter.h"

#include <windows.h>

namespace talvane {

std::optional<std::int64_t> hiresCounterFrequency() {
    LARGE_INTEGER frequency{};
    if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return std::nullopt;
    return frequency.QuadPart;
}

std::int64_t hiresCounterNow() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace talvane
