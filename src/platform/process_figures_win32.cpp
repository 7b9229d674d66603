// The five figures behind the debug area's text ring, as Windows has them:
//
//   minWorkingSet       the minimum working-set size (GetProcessWorkingSetSize), bytes
//   maxWorkingSet       the maximum working-set size, bytes
//   gdiObjects          GetGuiResources(GR_GDIOBJECTS)
//   userObjects         GetGuiResources(GR_USEROBJECTS)
//   heapAllocatedTotal  bytes handed out by operator new since start: the heap keeps no such
//                       running total, so process_figures_portable.cpp replaces the global
//                       operator new and counts, as on Linux.
//
// Every figure is truncated to 32 bits, as the area stores them.

#include "platform/process_figures.h"

#include "platform/allocation_counting.h"

#include <windows.h>
#include <psapi.h>

#include <malloc.h>

namespace talvane {

ProcessFigures readProcessFigures() {
    ProcessFigures figures;
    const HANDLE self = ::GetCurrentProcess();
    SIZE_T minimum = 0;
    SIZE_T maximum = 0;
    if (::GetProcessWorkingSetSize(self, &minimum, &maximum)) {
        figures.minWorkingSet = static_cast<std::uint32_t>(minimum);
        figures.maxWorkingSet = static_cast<std::uint32_t>(maximum);
    }
    figures.gdiObjects = ::GetGuiResources(self, GR_GDIOBJECTS);
    figures.userObjects = ::GetGuiResources(self, GR_USEROBJECTS);
    figures.heapAllocatedTotal = static_cast<std::uint32_t>(heapAllocatedTotal());
    return figures;
}

const ProcessFigureLabels& processFigureLabels() {
    static constexpr ProcessFigureLabels labels{"Working set minimum", "Working set maximum", "GDI objects",
                                                "USER objects", "Heap allocated since start"};
    return labels;
}

std::uint64_t residentBytesNow() {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    return ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory) ? memory.WorkingSetSize : 0;
}

std::uint64_t heapAllocatedTotal() { return allocation_counting::countedTotal(); }

namespace allocation_counting {

// The C runtime has no aligned_alloc; _aligned_malloc's blocks go back through _aligned_free.
void* allocateAligned(std::size_t size, std::size_t alignment) { return ::_aligned_malloc(size, alignment); }

void freeAligned(void* p) noexcept { ::_aligned_free(p); }

}  // namespace allocation_counting

}  // namespace talvane
