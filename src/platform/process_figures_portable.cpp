// The heap total behind ProcessFigures::heapAllocatedTotal, the same on both systems: neither
// heap keeps a running total of what it handed out, so the global allocation functions are
// replaced here and count. Memory comes from malloc (aligned blocks from the system's call,
// allocation_counting::allocateAligned) and goes back the matching way, the pairing the
// standard library's own versions use.

#include "platform/allocation_counting.h"

#ifndef TALVANE_SANITIZER_ALLOCATOR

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

void* countedAlloc(std::size_t size, std::align_val_t align) {
    if (size == 0) size = 1;
    auto alignment = static_cast<std::size_t>(align);
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    for (;;) {
        if (void* p = talvane::allocation_counting::allocateAligned(size, alignment)) {
            g_allocatedBytes.fetch_add(size, std::memory_order_relaxed);
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) return nullptr;
        handler();
    }
}

}  // namespace

namespace talvane::allocation_counting {

std::uint64_t countedTotal() { return g_allocatedBytes.load(std::memory_order_relaxed); }

}  // namespace talvane::allocation_counting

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

using talvane::allocation_counting::freeAligned;

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }

#endif
