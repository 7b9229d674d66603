#include "platform/hires_counter.h"
#include "platform/process_figures.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <new>

namespace talvane {
namespace {

TEST(HiresCounterWin32, HasAFrequencyAndMovesOn) {
    const auto frequency = hiresCounterFrequency();
    ASSERT_TRUE(frequency.has_value());
    EXPECT_GT(*frequency, 0);
    const std::int64_t before = hiresCounterNow();
    ::Sleep(2);
    const std::int64_t after = hiresCounterNow();
    EXPECT_GT(after, before);
}

TEST(ProcessFiguresWin32, WorkingSetsAndTheHeapTotalAreReported) {
    const ProcessFigures figures = readProcessFigures();
    EXPECT_GT(figures.minWorkingSet, 0u);
    EXPECT_GE(figures.maxWorkingSet, figures.minWorkingSet);
    // The working-set figures are the size limits, not the working set now and at its peak.
    SIZE_T minimum = 0;
    SIZE_T maximum = 0;
    ASSERT_TRUE(::GetProcessWorkingSetSize(::GetCurrentProcess(), &minimum, &maximum));
    EXPECT_EQ(figures.minWorkingSet, static_cast<std::uint32_t>(minimum));
    EXPECT_EQ(figures.maxWorkingSet, static_cast<std::uint32_t>(maximum));
    EXPECT_GT(residentBytesNow(), 0u);  // what the tests' watchdog watches
    // GDI and USER counts are what the system says (always 0 under wine).

    const std::uint64_t before = heapAllocatedTotal();
    void* plain = ::operator new(100000);
    void* aligned = ::operator new(50000, std::align_val_t{64});
    void* alignedArray = ::operator new[](30000, std::align_val_t{128});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(alignedArray) % 128, 0u);
    EXPECT_GE(heapAllocatedTotal() - before, 180000u);
    // Each block goes back by the route that matches its allocation (on Windows a mismatch
    // corrupts the heap; wine's heap lets it pass).
    ::operator delete[](alignedArray, std::align_val_t{128});
    ::operator delete(aligned, std::align_val_t{64});
    ::operator delete(plain);
    EXPECT_GE(heapAllocatedTotal(), before + 180000u);  // a running total: frees do not count
    EXPECT_EQ(readProcessFigures().heapAllocatedTotal, static_cast<std::uint32_t>(heapAllocatedTotal()));
}

}  // namespace
}  // namespace talvane
