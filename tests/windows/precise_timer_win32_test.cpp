#include "platform/precise_timer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace talvane {
namespace {

using namespace std::chrono_literals;

constexpr int kTimerrNoCanDo = 97;

// Waits for an outcome, with a generous limit (no duration is asserted).
template <typename Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 30000 && !pred(); ++i) std::this_thread::sleep_for(1ms);
    return pred();
}

TEST(PreciseTimerWin32, PeriodsAreAskedOfTheSystemAndAPeriodOfZeroIsRefused) {
    auto timer = makeThreadedPreciseTimer();
    EXPECT_EQ(timer->beginPeriod(1), 0);
    EXPECT_EQ(timer->endPeriod(1), 0);
    // Widths of 1 to 9 ms ask for a period of 0: the service refuses it (and callers log so).
    EXPECT_EQ(timer->beginPeriod(0), kTimerrNoCanDo);
    EXPECT_EQ(timer->endPeriod(0), kTimerrNoCanDo);
}

TEST(PreciseTimerWin32, AOneShotFiresOnceOnTheTimerThreadEvenWithResolutionZero) {
    auto timer = makeThreadedPreciseTimer();
    std::atomic<int> fired{0};
    std::atomic<bool> onTimerThread{false};
    const std::uint32_t id = timer->startOneShot(5, 0, [&] {
        onTimerThread = onPreciseTimerThread();
        ++fired;
    });
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(onPreciseTimerThread());
    ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
    EXPECT_TRUE(onTimerThread.load());
    EXPECT_FALSE(timer->cancel(id));  // fired already
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fired.load(), 1);
}

TEST(PreciseTimerWin32, RefusedAndCancelledEventsNeverFire) {
    auto timer = makeThreadedPreciseTimer();
    std::atomic<int> fired{0};
    EXPECT_EQ(timer->startOneShot(0, 1, [&] { ++fired; }), 0u);
    EXPECT_EQ(timer->startOneShot(-3, 1, [&] { ++fired; }), 0u);
    const std::uint32_t late = timer->startOneShot(60000, 1, [&] { ++fired; });
    ASSERT_NE(late, 0u);
    EXPECT_TRUE(timer->cancel(late));
    EXPECT_FALSE(timer->cancel(late));
    EXPECT_FALSE(timer->cancel(12345));
    // One more, so that the earlier ones had their chance to fire wrongly.
    std::atomic<bool> marker{false};
    ASSERT_NE(timer->startOneShot(20, 1, [&] { marker = true; }), 0u);
    ASSERT_TRUE(eventually([&] { return marker.load(); }));
    EXPECT_EQ(fired.load(), 0);
}

TEST(PreciseTimerWin32, DestroyingTheServiceKillsItsPendingEvents) {
    std::atomic<int> fired{0};
    {
        // Due long after the service is gone even if this thread is kept waiting a while
        // between the start and the end of the service.
        auto timer = makeThreadedPreciseTimer();
        ASSERT_NE(timer->startOneShot(1000, 1, [&] { ++fired; }), 0u);
        ASSERT_NE(timer->startOneShot(60000, 1, [&] { ++fired; }), 0u);
    }
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(fired.load(), 0);
}

TEST(PreciseTimerWin32, ACallbackMayStartTheNextEvent) {
    auto timer = makeThreadedPreciseTimer();
    std::atomic<int> fired{0};
    ASSERT_NE(timer->startOneShot(2, 1,
                                  [&] {
                                      ++fired;
                                      timer->startOneShot(2, 1, [&] { ++fired; });
                                  }),
              0u);
    ASSERT_TRUE(eventually([&] { return fired.load() == 2; }));
}

}  // namespace
}  // namespace talvane
