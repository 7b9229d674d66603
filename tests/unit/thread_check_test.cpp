// The thread rules stated in comments are checked in the tests: an object kept on the window
// thread without a lock, used from a second thread, ends the test program naming the rule.

#include <gtest/gtest.h>

#include <thread>

#include "daq/daq_board.h"
#include "platform/thread_check.h"

namespace talvane {
namespace {

bool onBoundThreadElsewhere(const ThreadAffinity& affinity) {
    bool bound = true;
    std::thread([&] { bound = affinity.onBoundThread(); }).join();
    return bound;
}

TEST(ThreadCheck, AnAffinityBindsToTheThreadOfItsFirstCheck) {
    ThreadAffinity first;
    EXPECT_TRUE(first.onBoundThread());
    EXPECT_TRUE(first.onBoundThread());
    EXPECT_FALSE(onBoundThreadElsewhere(first));

    // Bound elsewhere first, this thread is the wrong one; a copy starts unbound.
    ThreadAffinity second;
    EXPECT_TRUE(onBoundThreadElsewhere(second));
    EXPECT_FALSE(second.onBoundThread());
    const ThreadAffinity copy(second);
    EXPECT_TRUE(copy.onBoundThread());
}

TEST(ThreadCheckDeathTest, AWindowThreadTableUsedFromASecondThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(ThreadChecksEnabled());
    PulseTimerTable table;
    ASSERT_TRUE(table.add({7, 0, true}));
    EXPECT_DEATH(std::thread([&] { table.take(7, true); }).join(),
                 "thread rule broken: the pulse timer table is window thread only \\(.*daq_board\\.cpp:");
    // On its own thread the table goes on as before.
    EXPECT_TRUE(table.take(7, true));
}

}  // namespace
}  // namespace talvane
