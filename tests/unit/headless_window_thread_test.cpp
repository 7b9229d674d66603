/*
 * Exercises the headless window thread: timers, posted and sent messages, invoked functions and
 * quit. Most tests run it on a ManualClock, so advance() and sleepFor() move time by hand and
 * every firing happens at a known millisecond. The ManualWindow fixture records each firing as
 * {id, time}, so each expectation is a plain list. The last tests use the real clock with run()
 * and other threads, and check that a send from another thread blocks until the window thread has
 * handled it, or until the loop ends.
 */
#include "platform/headless_window_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// One timer firing: the timer's id and the monotonic milliseconds at that moment; the defaulted ==
// lets EXPECT_EQ compare whole vectors of them.
struct Fire {
    std::uint32_t id;
    long long atMs;
    bool operator==(const Fire&) const = default;
};

// Lets gtest print a Fire in failure messages as {id @ms} instead of raw bytes.
void PrintTo(const Fire& f, std::ostream* os) { *os << "{" << f.id << " @" << f.atMs << "}"; }

// A window thread on a manual clock whose monotonic time starts at 0, recording each
// timer firing with the clock's time.
class ManualWindow : public ::testing::Test {
protected:
    long long nowMs() const { return duration_cast<milliseconds>(clock_.monotonic()).count(); }
    // Each timer given this proc appends its own id and the current time to fired_, so one
    // recorder can serve several timers.
    WindowThread::TimerProc recorder() {
        return [this](std::uint32_t id) { fired_.push_back({id, nowMs()}); };
    }

    ManualClock clock_;
    // Members are built in declaration order, so clock_ must stay above wt_, which keeps a
    // reference to it.
    HeadlessWindowThread wt_{clock_};
    std::vector<Fire> fired_;
};

TEST_F(ManualWindow, TimersFireAtTheirOwnDeadlinesInOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> timers;  // id, period ms
        std::vector<milliseconds> advances;
        std::vector<Fire> expected;
    };
    // Worked case: timers of 300 and 500 ms over 1500 ms fire at 300, 500, 600, 900, 1000, 1200,
    // then both at 1500, where timer 1 goes first because it was set first. Steps of
    // 100+100+100+200 reach 500 and give the same two ticks as one advance.
    const std::vector<Case> cases = {
        {"one period", {{1, 100}}, {350ms}, {{1, 100}, {1, 200}, {1, 300}}},
        {"ten minutes, not a millisecond early", {{7, 600000}}, {599999ms, 1ms}, {{7, 600000}}},
        {"two periods over a long advance (ties: set first fires first)",
         {{1, 300}, {2, 500}},
         {1500ms},
         {{1, 300}, {2, 500}, {1, 600}, {1, 900}, {2, 1000}, {1, 1200}, {1, 1500}, {2, 1500}}},
        {"advancing in small steps gives the same ticks",
         {{3, 250}},
         {100ms, 100ms, 100ms, 200ms},
         {{3, 250}, {3, 500}}},
        {"periods under 10 ms are raised to 10 ms", {{4, 1}}, {25ms}, {{4, 10}, {4, 20}}},
    };
    // Each case gets its own clock and thread, so timers and time never carry over from one case
    // to the next; the fixture's wt_ is not used here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        HeadlessWindowThread wt(clock);
        std::vector<Fire> fired;
        for (const auto& [id, period] : c.timers)
            wt.setTimer(id, period, [&](std::uint32_t tid) {
                fired.push_back({tid, duration_cast<milliseconds>(clock.monotonic()).count()});
            });
        for (milliseconds step : c.advances) wt.advance(step);
        EXPECT_EQ(fired, c.expected);
    }
}

TEST_F(ManualWindow, SettingARunningIdReplacesItAndRestartsFromNow) {
    wt_.setTimer(1, 100, recorder());
    wt_.advance(50ms);
    // Replaced at 50 ms with a 200 ms period, timer 1 next fires at 50+200=250 and then 450, and
    // the 100 ms tick it had due never comes.
    wt_.setTimer(1, 200, recorder());
    EXPECT_EQ(wt_.timerCount(), 1);
    wt_.advance(400ms);
    EXPECT_EQ(fired_, (std::vector<Fire>{{1, 250}, {1, 450}}));
}

TEST_F(ManualWindow, TimerProcMayKillAndSetTimers) {
    // Timer 1 kills itself and timer 2 (due at the same instant) and sets timer 3.
    wt_.setTimer(1, 100, [&](std::uint32_t id) {
        fired_.push_back({id, nowMs()});
        wt_.killTimer(1);
        wt_.killTimer(2);
        wt_.setTimer(3, 50, recorder());
    });
    wt_.setTimer(2, 100, recorder());
    // Both timers fall due at 100 ms; timer 1 runs first and kills timer 2 before it fires, and
    // timer 3, set at 100, fires at 150 and 200.
    wt_.advance(220ms);
    EXPECT_EQ(fired_, (std::vector<Fire>{{1, 100}, {3, 150}, {3, 200}}));
    EXPECT_EQ(wt_.timerCount(), 1);
}

TEST_F(ManualWindow, WindowlessTimersHaveTheirOwnNonZeroIds) {
    const std::uint32_t a = wt_.setWindowlessTimer(100, recorder());
    const std::uint32_t b = wt_.setWindowlessTimer(100, recorder());
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    // A window timer with the same number is another timer.
    wt_.setTimer(a, 150, recorder());
    // Three timers: the two windowless ones and the window timer numbered a, which is counted
    // apart from the windowless a.
    EXPECT_EQ(wt_.timerCount(), 3);
    wt_.killWindowlessTimer(a);
    wt_.killWindowlessTimer(b);
    EXPECT_EQ(wt_.timerCount(), 1);
    // Only the window timer numbered a is left, so one firing at 150 ms is expected.
    wt_.advance(150ms);
    EXPECT_EQ(fired_, (std::vector<Fire>{{a, 150}}));
}

TEST_F(ManualWindow, SleepForMovesTheClockWithoutDeliveringAndALateTimerFiresOnce) {
    int handled = 0;
    wt_.setMessageHandler([&](unsigned, std::intptr_t, std::intptr_t) { ++handled; });
    wt_.setTimer(1, 100, recorder());
    wt_.post(WM_USER, 0, 0);
    // The clock moves to 350 ms, but neither the due timer nor the posted message is delivered
    // during the sleep.
    wt_.sleepFor(350ms);
    EXPECT_EQ(nowMs(), 350);
    EXPECT_TRUE(fired_.empty());
    EXPECT_EQ(handled, 0);

    // Three periods late: one tick, then the next one a period from now.
    EXPECT_EQ(wt_.processPending(), 2);
    // processPending returned 2, the one late tick and the posted message; the next tick comes at
    // 350+100=450, not at 400.
    wt_.advance(100ms);
    EXPECT_EQ(fired_, (std::vector<Fire>{{1, 350}, {1, 450}}));
    EXPECT_EQ(handled, 1);
}

TEST_F(ManualWindow, MessagesPostedByATimerAreHandledAtItsTime) {
    std::vector<long long> handledAt;
    wt_.setMessageHandler([&](unsigned, std::intptr_t, std::intptr_t) { handledAt.push_back(nowMs()); });
    wt_.setTimer(1, 100, [&](std::uint32_t) { wt_.post(WM_USER, 0, 0); });
    // Each message posted from inside a timer is handled during the same advance, at that timer's
    // time: 100 and 200.
    wt_.advance(250ms);
    EXPECT_EQ(handledAt, (std::vector<long long>{100, 200}));
}

TEST_F(ManualWindow, PostsAndInvokesKeepOneOrder) {
    std::string order;
    wt_.setMessageHandler([&](unsigned msg, std::intptr_t w, std::intptr_t) {
        order += std::to_string(msg - WM_USER) + ":" + std::to_string(w) + " ";
    });
    wt_.post(WM_USER, 1, 0);
    wt_.invoke([&] { order += "fn "; });
    wt_.post(WM_USER + 2, 3, 0);
    wt_.send(WM_USER + 4, 5, 0);  // on the window thread: at once, ahead of the queue
    EXPECT_EQ(order, "4:5 ");
    // Three items were queued, two posts and one invoke; they run in the order they were queued,
    // after the send that ran at once.
    EXPECT_EQ(wt_.processPending(), 3);
    EXPECT_EQ(order, "4:5 0:1 fn 2:3 ");
}

TEST_F(ManualWindow, QuitStopsTimersButNotTheClock) {
    wt_.setTimer(1, 100, [&](std::uint32_t id) {
        fired_.push_back({id, nowMs()});
        wt_.quit(3);
    });
    // The timer quits at 100 ms; the clock still reaches 1000 ms, but no later tick fires.
    wt_.advance(1000ms);
    EXPECT_EQ(fired_, (std::vector<Fire>{{1, 100}}));
    EXPECT_EQ(nowMs(), 1000);
    EXPECT_TRUE(wt_.quitRequested());
    EXPECT_EQ(wt_.quitResult(), 3);
}

TEST(HeadlessWindowThreadSend, FromAnotherThreadRunsOnTheWindowThreadAndWaits) {
    ManualClock clock;
    HeadlessWindowThread wt(clock);
    std::atomic<bool> sendReturned{false};
    std::thread::id handledOn;
    bool returnedBeforeHandled = true;
    wt.setMessageHandler([&](unsigned msg, std::intptr_t w, std::intptr_t) {
        EXPECT_EQ(msg, WM_USER + 1);
        EXPECT_EQ(w, 42);
        handledOn = std::this_thread::get_id();
        returnedBeforeHandled = sendReturned.load();
    });
    EXPECT_TRUE(wt.isWindowThread());
    bool senderIsWindowThread = true;
    // wt was made on the test thread, so this thread is not its window thread and its send has to
    // wait.
    std::thread sender([&] {
        senderIsWindowThread = wt.isWindowThread();
        wt.send(WM_USER + 1, 42, 0);
        sendReturned = true;
    });
    // Returns true once the sent message has been handled here; the last check shows that with
    // nothing queued it returns false after 1 ms.
    EXPECT_TRUE(wt.waitAndProcess(10s));
    sender.join();
    EXPECT_FALSE(senderIsWindowThread);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // The flag was read inside the handler, so false there means the sender's send had not yet
    // returned.
    EXPECT_FALSE(returnedBeforeHandled);
    EXPECT_TRUE(sendReturned);
    EXPECT_FALSE(wt.waitAndProcess(1ms));
}

TEST(HeadlessWindowThreadSend, WaitingSenderIsReleasedWhenTheLoopEnds) {
    struct Case {
        const char* name;
        bool destroy;  // else quit
    };
    for (const Case c : {Case{"quit", false}, Case{"destroyed", true}}) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto wt = std::make_unique<HeadlessWindowThread>(clock);
        HeadlessWindowThread* target = wt.get();
        std::atomic<int> handled{0};
        wt->setMessageHandler([&](unsigned, std::intptr_t, std::intptr_t) { ++handled; });
        std::thread sender([target] { target->send(WM_USER, 0, 0); });
        while (wt->queuedCount() == 0) std::this_thread::sleep_for(1ms);  // the sender is blocked
        // Either way of ending the loop must release the blocked send, or the join below would
        // wait for ever.
        if (c.destroy) {
            wt.reset();
        } else {
            wt->quit(0);
        }
        sender.join();
        if (wt) {
            // Even after quit, processing the queue does not deliver the message whose sender gave
            // up, so handled stays 0.
            wt->processPending();  // the abandoned message is never handled
        }
        EXPECT_EQ(handled, 0);
    }
}

TEST(HeadlessWindowThreadRun, RealClockLoopRunsTimersUntilQuit) {
    HeadlessWindowThread wt;
    int ticks = 0;
    // A 10 ms windowless timer on the real clock; run() returns the code given to quit on the
    // third tick.
    const std::uint32_t id = wt.setWindowlessTimer(10, [&](std::uint32_t) {
        if (++ticks == 3) wt.quit(42);
    });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(wt.run(), 42);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(wt.quitRequested());
}

TEST(HeadlessWindowThreadRun, QuitFromAnotherThreadEndsAnIdleLoop) {
    HeadlessWindowThread wt;
    // run() happens on a thread other than the one that made wt.
    std::thread window([&] { EXPECT_EQ(wt.run(), 7); });
    // run() rebinds the window thread; quit wakes it whether it waits already or not.
    std::thread other([&] { wt.quit(7); });
    other.join();
    window.join();
    EXPECT_EQ(wt.quitResult(), 7);
}

TEST(HeadlessWindowThreadRun, SendToARunningLoopIsHandledThere) {
    HeadlessWindowThread wt;
    std::thread::id handledOn;
    std::promise<std::thread::id> windowId;
    wt.setMessageHandler([&](unsigned msg, std::intptr_t, std::intptr_t) {
        handledOn = std::this_thread::get_id();
        if (msg == WM_USER + 1) wt.quit(0);
    });
    std::thread window([&] {
        // The promise is set only after binding, so the test thread's send below is a cross-thread
        // send: it waits until run() has handled it, and handledOn can be read right after.
        wt.bindToCurrentThread();  // before the test thread may send
        windowId.set_value(std::this_thread::get_id());
        wt.run();
    });
    const std::thread::id id = windowId.get_future().get();
    wt.send(WM_USER, 0, 0);
    EXPECT_EQ(handledOn, id);
    // WM_USER+1 makes the handler call quit, which ends run() so the join can return.
    wt.post(WM_USER + 1, 0, 0);
    window.join();
}

}  // namespace
}  // namespace talvane
