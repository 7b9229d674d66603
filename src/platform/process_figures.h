#pragma once
// The five process figures that the debug area carries behind its text ring. Windows reports
// the working-set size limits, GDI and USER object counts and a heap total
// (process_figures_win32.cpp); the Linux analogs are chosen and explained in
// process_figures.cpp.

#include <cstdint>

namespace talvane {

struct ProcessFigures {
    std::uint32_t minWorkingSet = 0;  // bytes
    std::uint32_t maxWorkingSet = 0;  // bytes
    std::uint32_t gdiObjects = 0;
    std::uint32_t userObjects = 0;
    std::uint32_t heapAllocatedTotal = 0;  // bytes allocated since start, wrapping at 2^32
};

ProcessFigures readProcessFigures();

// What each figure is on this system, for a person reading the area (talvane-debugview):
// the names, without units, of the members above.
struct ProcessFigureLabels {
    const char* minWorkingSet;
    const char* maxWorkingSet;
    const char* gdiObjects;
    const char* userObjects;
    const char* heapAllocatedTotal;
};
const ProcessFigureLabels& processFigureLabels();

// The memory the process holds in RAM now, bytes (Linux: the resident set; Windows: the
// working set), for a guard against memory that runs away.
std::uint64_t residentBytesNow();

// Running total of bytes handed out by operator new since the process started (0 in builds
// whose sanitizer owns the allocator).
std::uint64_t heapAllocatedTotal();

}  // namespace talvane
