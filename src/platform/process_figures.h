#pragma once
// The five process figures that the debug area carries behind its text ring. The station's
// original platform reported working-set quotas, GDI and USER object counts and a heap
// total; the Linux analogs are chosen and explained in process_figures.cpp.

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

// Running total of bytes handed out by operator new since the process started (0 in builds
// whose sanitizer owns the allocator).
std::uint64_t heapAllocatedTotal();

}  // namespace talvane
