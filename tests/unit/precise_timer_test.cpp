/*
 * Tests the precise timer service in two forms: a threaded one that runs callbacks on its own
 * thread, and a manual one that fires due events only when fireDue is called against a
 * ManualClock. Recorder collects callback tags under a mutex and signals a condition variable, so
 * the test thread can wait for a count with a 10 s limit. The tests check deadline order, single
 * firing, cancel results, dropping of pending events on destruction, refusal of non-positive
 * delays and the count of held periods.
 */
#include "platform/precise_timer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

// Collects callback tags from the timer thread; the test waits for a count.
class Recorder {
public:
    // The callback captures this, so the Recorder must outlive any timer that could still run it;
    // the tag and thread id are pushed together so their indices match.
    PreciseTimerService::Callback tag(std::string name) {
        return [this, name] {
            {
                std::lock_guard lock(mutex_);
                tags_.push_back(name);
                threads_.push_back(std::this_thread::get_id());
            }
            // Notifying after the lock is released lets the waiter wake without blocking again on
            // the mutex.
            cv_.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Returns false if the count is not reached within 10 s, so a lost callback fails the test
        // rather than hanging it.
        return cv_.wait_for(lock, 10s, [&] { return tags_.size() >= count; });
    }
    std::vector<std::string> tags() const {
        std::lock_guard lock(mutex_);
        return tags_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> tags_;
    std::vector<std::thread::id> threads_;
};

TEST(ThreadedPreciseTimer, FiresEachEventOnceInDeadlineOrderOnItsThread) {
    Recorder rec;  // outlives the timer thread
    auto timer = makeThreadedPreciseTimer();
    EXPECT_EQ(timer->beginPeriod(1), 0);
    // Started in the order 30, 10, 20; the expected tags show that they fire by deadline, not by
    // start order.
    EXPECT_NE(timer->startOneShot(30, 1, rec.tag("30")), 0u);
    EXPECT_NE(timer->startOneShot(10, 1, rec.tag("10")), 0u);
    EXPECT_NE(timer->startOneShot(20, 1, rec.tag("20")), 0u);
    ASSERT_TRUE(rec.waitFor(3));
    // Anything firing twice would come round again before this later event.
    EXPECT_NE(timer->startOneShot(1, 1, rec.tag("last")), 0u);
    ASSERT_TRUE(rec.waitFor(4));
    EXPECT_EQ(rec.tags(), (std::vector<std::string>{"10", "20", "30", "last"}));
    // Each callback ran on a thread other than the test's.
    for (std::thread::id id : rec.threads()) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(timer->endPeriod(1), 0);
}

TEST(ThreadedPreciseTimer, CancelAndDestroyKeepEventsFromFiring) {
    Recorder rec;
    {
        auto timer = makeThreadedPreciseTimer();
        const std::uint32_t id = timer->startOneShot(60000, 1, rec.tag("cancelled"));
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(timer->cancel(id));
        EXPECT_FALSE(timer->cancel(id));
        // An id that was never issued also gives false.
        EXPECT_FALSE(timer->cancel(id + 1000));

        const std::uint32_t quick = timer->startOneShot(1, 1, rec.tag("quick"));
        ASSERT_TRUE(rec.waitFor(1));
        EXPECT_FALSE(timer->cancel(quick));  // fired already

        // A pending event dies with the service; the destructor does not wait for it.
        EXPECT_NE(timer->startOneShot(60000, 1, rec.tag("pending")), 0u);
    }
    EXPECT_EQ(rec.tags(), std::vector<std::string>{"quick"});
}

TEST(PreciseTimer, RefusesDelaysOfZeroOrLess) {
    ManualClock clock;
    ManualPreciseTimer manual(clock);
    auto threaded = makeThreadedPreciseTimer();
    // Each of zero and the negative delays gets id 0, and the FAIL callbacks must never run.
    for (std::int32_t delay : {0, -1, -5000}) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(manual.startOneShot(delay, 1, [] { FAIL(); }), 0u);
        EXPECT_EQ(threaded->startOneShot(delay, 1, [] { FAIL(); }), 0u);
    }
    // Refused starts leave nothing queued.
    EXPECT_EQ(manual.pending(), 0);
}

TEST(ManualPreciseTimer, FiresDueEventsInDeadlineThenStartOrder) {
    ManualClock clock;
    ManualPreciseTimer timer(clock);
    std::vector<std::string> order;
    EXPECT_EQ(timer.beginPeriod(1), 0);
    EXPECT_EQ(timer.periodsHeld(), 1);
    timer.startOneShot(30, 1, [&] { order.push_back("30"); });
    timer.startOneShot(10, 1, [&] { order.push_back("10a"); });
    timer.startOneShot(20, 1, [&] {
        order.push_back("20");
        // A callback may start another event while fireDue runs; it is queued and is not fired in
        // that same pass.
        timer.startOneShot(5, 1, [&] { order.push_back("20+5"); });
    });
    timer.startOneShot(10, 1, [&] { order.push_back("10b"); });
    const std::uint32_t cancelled = timer.startOneShot(15, 1, [&] { order.push_back("15"); });
    EXPECT_TRUE(timer.cancel(cancelled));
    // Five were started and one was cancelled, which leaves four.
    EXPECT_EQ(timer.pending(), 4);
    // The earliest deadline comes from the two 10 ms events.
    EXPECT_EQ(timer.nextDeadline(), clock.monotonic() + 10ms);

    clock.advance(9ms);
    EXPECT_EQ(timer.fireDue(), 0);
    clock.advance(1ms);
    // At 10 ms both 10 ms events fire, "10a" before "10b" as they were started.
    EXPECT_EQ(timer.fireDue(), 2);
    clock.advance(20ms);  // late: "20" then "30"; "20+5" counts from when "20" ran
    EXPECT_EQ(timer.fireDue(), 2);
    EXPECT_EQ(timer.pending(), 1);
    clock.advance(5ms);
    EXPECT_EQ(timer.fireDue(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"10a", "10b", "20", "30", "20+5"}));
    EXPECT_EQ(timer.pending(), 0);
    // With nothing pending, nextDeadline reports nanoseconds max.
    EXPECT_EQ(timer.nextDeadline(), std::chrono::nanoseconds::max());
    EXPECT_EQ(timer.endPeriod(1), 0);
    // Each beginPeriod is matched by an endPeriod, which brings periodsHeld back to zero.
    EXPECT_EQ(timer.periodsHeld(), 0);
}

}  // namespace
}  // namespace talvane
