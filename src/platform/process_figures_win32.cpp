// The five figures behind the debug area's text ring, as Windows has them:
//
//   minWorkingSet       the working set now (GetProcessMemoryInfo: WorkingSetSize), bytes
//   maxWorkingSet       the peak working set (PeakWorkingSetSize), bytes
//   gdiObjects          GetGuiResources(GR_GDIOBJECTS)
//   userObjects         GetGuiResources(GR_USEROBJECTS)
//   heapAllocatedTotal  bytes handed out by operator new since start: the heap keeps no such
//                       running total, so this file replaces the global operator new and
//                       counts, as the Linux file does.
//
// Every figure is truncated to 32 bits, as the area stores them.

#include "platform/process_figures.h"

#include <windows.h>
#include <psapi.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocatedBytes{0};

void* countedAlloc(std::size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) {
            g_allocatedBytes.fetch_add(size, std::memory_order_relaxed);
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) return nullptr;
        handler();  // frees memory, or throws
    }
}

// The C runtime has no aligned_alloc; _aligned_malloc's blocks go back through _aligned_free.
void* countedAlloc(std::size_t size, std::align_val_t align) {
    if (size == 0) size = 1;
    auto alignment = static_cast<std::size_t>(align);
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    for (;;) {
        if (void* p = ::_aligned_malloc(size, alignment)) {
            g_allocatedBytes.fetch_add(size, std::memory_order_relaxed);
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) return nullptr;
        handler();
    }
}

}  // namespace

namespace talvane {

ProcessFigures readProcessFigures() {
    ProcessFigures figures;
    const HANDLE self = ::GetCurrentProcess();
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (::GetProcessMemoryInfo(self, &memory, sizeof memory)) {
        figures.minWorkingSet = static_cast<std::uint32_t>(memory.WorkingSetSize);
        figures.maxWorkingSet = static_cast<std::uint32_t>(memory.PeakWorkingSetSize);
    }
    figures.gdiObjects = ::GetGuiResources(self, GR_GDIOBJECTS);
    figures.userObjects = ::GetGuiResources(self, GR_USEROBJECTS);
    figures.heapAllocatedTotal = static_cast<std::uint32_t>(heapAllocatedTotal());
    return figures;
}

std::uint64_t heapAllocatedTotal() { return g_allocatedBytes.load(std::memory_order_relaxed); }

}  // namespace talvane

// Replacements of the global allocation functions, so that the heap total counts.

void* operator new(std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size);
    } catch (...) {  // from a new_handler
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = countedAlloc(size, align)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = countedAlloc(size, align)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size, align);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size, align);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { ::_aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ::_aligned_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ::_aligned_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ::_aligned_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ::_aligned_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ::_aligned_free(p); }
