#pragma once
// Within the platform folder: the running total of operator new
// (process_figures_portable.cpp) and the aligned blocks each system hands it
// (process_figures.cpp, process_figures_win32.cpp).

#include <cstddef>
#include <cstdint>

// Under a sanitizer that owns the allocator the global operator new is left alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define TALVANE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define TALVANE_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace talvane::allocation_counting {

// Bytes handed out by the replaced operator new since start.
std::uint64_t countedTotal();

// A block of `size` bytes aligned to `alignment` (a power of two, at least sizeof(void*)),
// or nullptr; freed only by freeAligned.
void* allocateAligned(std::size_t size, std::size_t alignment);
void freeAligned(void* p) noexcept;

}  // namespace talvane::allocation_counting
