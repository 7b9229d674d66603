#include "platform/process_figures.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvane {
namespace {

#if defined(TALVANE_SANITIZER_RUNTIME) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(__SANITIZE_HWADDRESS__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

// Keeps the allocation below from being optimised away.
char* volatile g_block = nullptr;

#ifndef _WIN32
// The Linux analogs of the working sets and object counts (resident sets, descriptors,
// threads); the Windows figures are the system's own, and wine reports no GUI objects.
TEST(ProcessFigures, ResidentSetsAreRead) {
    const ProcessFigures f = readProcessFigures();
    EXPECT_GT(f.minWorkingSet, 0u);
    EXPECT_GE(f.maxWorkingSet, f.minWorkingSet);
    EXPECT_GE(f.gdiObjects, 3u);  // standard input, output and error
    EXPECT_GE(f.userObjects, 1u);
}
#endif

TEST(ProcessFigures, HeapTotalGrowsWithOperatorNew) {
    if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer owns operator new";
    constexpr std::size_t kBlock = 1 << 20;
    const std::uint64_t before = heapAllocatedTotal();
    const std::uint32_t before32 = readProcessFigures().heapAllocatedTotal;
    g_block = new char[kBlock];
    const std::uint64_t after = heapAllocatedTotal();
    const std::uint32_t after32 = readProcessFigures().heapAllocatedTotal;
    delete[] g_block;
    g_block = nullptr;
    EXPECT_GE(after - before, kBlock);
    EXPECT_GE(static_cast<std::uint32_t>(after32 - before32), kBlock);  // wraps at 2^32
    // A running total: freeing takes nothing off.
    EXPECT_GE(heapAllocatedTotal(), after);
}

#ifndef _WIN32
TEST(ProcessFigures, CountsDescriptorsAndThreads) {
    const ProcessFigures before = readProcessFigures();

    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_GT(readProcessFigures().gdiObjects, before.gdiObjects);
    close(fd);

    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
    });
    EXPECT_GT(readProcessFigures().userObjects, before.userObjects);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    worker.join();
}
#endif  // _WIN32

}  // namespace
}  // namespace talvane
