/*
 * Exercises QtWindowThread, a Qt event loop that plays the part of a window's message loop. post()
 * and invoke() queue work from any thread to run in order on the GUI thread; send() blocks its
 * caller until the handler has run, or runs it at once on the GUI thread. quit() ends run() with
 * the first result given, even when called before the loop starts, and releases blocked senders.
 * Timers are keyed by id: a window timer id reused replaces the old one, windowless timers get
 * their own nonzero ids, and none fire once quit was asked.
 */
#include "gui/qt_window_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace talvane {
namespace {

// Ends the loop if a test's own ending never comes, so that a fault fails instead of hanging.
class Watchdog {
public:
    // quit(-1) gives run() a result no test expects, so a loop ended by the watchdog fails the
    // result check as well as the destructor's.
    explicit Watchdog(QtWindowThread& window) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this, &window] {
            fired_ = true;
            window.quit(-1);
        });
        timer_.start(5000);
    }
    ~Watchdog() { EXPECT_FALSE(fired_) << "the loop did not end by itself"; }

private:
    QTimer timer_;
    bool fired_ = false;
};

TEST(QtWindowThread, PostedWorkRunsInOrderOnTheGuiThread) {
    QtWindowThread window;
    std::vector<int> order;
    bool allOnGui = true;
    window.setMessageHandler([&](unsigned msg, std::intptr_t wParam, std::intptr_t) {
        allOnGui = allOnGui && window.isWindowThread();
        // Encodes offset and wParam as offset*10+wParam: WM_USER with 1 gives 1, WM_USER+1 with 2
        // gives 12.
        order.push_back(static_cast<int>(msg - WM_USER) * 10 + static_cast<int>(wParam));
    });
    std::thread poster([&] {
        window.post(WM_USER, 1, 0);
        window.post(WM_USER + 1, 2, 0);
        window.invoke([&] { order.push_back(99); });
        window.invoke([&] { window.quit(4); });
    });
    // Joined before run(), so all four items are already queued when the loop starts and must
    // still run in the order posted.
    poster.join();
    EXPECT_EQ(window.run(), 4);
    EXPECT_EQ(order, (std::vector<int>{1, 12, 99}));
    EXPECT_TRUE(allOnGui);
}

TEST(QtWindowThread, SendFromAnotherThreadWaitsForTheHandler) {
    QtWindowThread window;
    std::atomic<bool> handledOnGui{false};
    std::atomic<bool> handled{false};
    window.setMessageHandler([&](unsigned, std::intptr_t wParam, std::intptr_t) {
        handledOnGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        *reinterpret_cast<int*>(wParam) = 42;  // the sender's stack: valid only while it waits
        handled = true;
    });
    int answer = 0;
    bool handledBeforeReturn = false;
    std::thread sender([&] {
        window.send(WM_USER, reinterpret_cast<std::intptr_t>(&answer), 0);
        handledBeforeReturn = handled;
        window.quit(7);
    });
    Watchdog watchdog(window);
    EXPECT_EQ(window.run(), 7);
    sender.join();
    EXPECT_TRUE(handledBeforeReturn);
    EXPECT_TRUE(handledOnGui);
    EXPECT_EQ(answer, 42);
}

TEST(QtWindowThread, SendOnTheGuiThreadRunsAtOnce) {
    QtWindowThread window;
    int calls = 0;
    window.setMessageHandler([&](unsigned, std::intptr_t, std::intptr_t) { ++calls; });
    window.send(WM_USER, 0, 0);
    EXPECT_EQ(calls, 1);
}

// At shut-down a thread blocked in send() must not keep the window thread waiting for it.
TEST(QtWindowThread, QuitReleasesASenderWhoseMessageWasNotHandled) {
    std::atomic<int> handled{0};
    {
        QtWindowThread window;
        window.setMessageHandler([&](unsigned, std::intptr_t, std::intptr_t) { ++handled; });
        // No loop runs yet, so the message can never be handled; join() returns only because quit
        // lets the blocked send give up.
        std::thread sender([&] { window.send(WM_USER, 0, 0); });
        window.quit(1);
        sender.join();
        Watchdog watchdog(window);
        EXPECT_EQ(window.run(), 1);
    }
    // Delivers any leftover events after the window is gone, showing the dropped message does not
    // reach the handler later either.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST(QtWindowThread, QuitBeforeTheLoopEndsItAtOnceAndTheFirstResultHolds) {
    struct Case {
        const char* name;
        bool fromOtherThread;
    };
    for (const Case c : {Case{"gui thread", false}, Case{"other thread", true}}) {
        SCOPED_TRACE(c.name);
        QtWindowThread window;
        if (c.fromOtherThread) {
            std::thread([&] { window.quit(3); }).join();
        } else {
            window.quit(3);
        }
        // A second quit is ignored, so run() still answers 3.
        window.quit(5);
        Watchdog watchdog(window);
        EXPECT_EQ(window.run(), 3);
    }
}

TEST(QtWindowThread, SettingATimerIdAgainReplacesIt) {
    QtWindowThread window;
    int first = 0;
    int second = 0;
    window.setTimer(1, 10, [&](std::uint32_t) { ++first; });
    window.setTimer(1, 10, [&](std::uint32_t id) {
        EXPECT_EQ(id, 1u);
        if (++second == 3) window.quit(0);
    });
    EXPECT_EQ(window.timerCount(), 1);
    Watchdog watchdog(window);
    EXPECT_EQ(window.run(), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
}

TEST(QtWindowThread, WindowlessTimersHaveTheirOwnIds) {
    QtWindowThread window;
    int windowless = 0;
    int windowed = 0;
    const std::uint32_t a = window.setWindowlessTimer(10, [&](std::uint32_t) { ++windowless; });
    const std::uint32_t b = window.setWindowlessTimer(10, [](std::uint32_t) {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    window.killWindowlessTimer(b);

    // A window timer with the same number is another timer; killing it leaves the first.
    window.setTimer(a, 10, [&](std::uint32_t) { ++windowed; });
    // Kills only the window timer numbered a; the windowless timer a keeps counting and lets timer
    // 2 end the loop.
    window.killTimer(a);
    window.setTimer(2, 10, [&](std::uint32_t) {
        if (windowless >= 3) window.quit(0);
    });
    Watchdog watchdog(window);
    EXPECT_EQ(window.run(), 0);
    EXPECT_GE(windowless, 3);
    EXPECT_EQ(windowed, 0);
}

TEST(QtWindowThread, ATimerMayKillItselfAndNoTimerFiresAfterQuit) {
    QtWindowThread window;
    int selfKilling = 0;
    int afterQuit = 0;
    window.setTimer(1, 10, [&](std::uint32_t id) {
        ++selfKilling;
        // Killing itself from its own callback means it fires exactly once.
        window.killTimer(id);
    });
    window.setTimer(2, 10, [&](std::uint32_t) {
        if (selfKilling > 0) window.quit(0);
    });
    window.setTimer(3, 10, [&](std::uint32_t) {
        // Counts any tick that comes after quit(0) was asked for; the test expects none.
        if (window.quitRequested()) ++afterQuit;
    });
    Watchdog watchdog(window);
    EXPECT_EQ(window.run(), 0);
    EXPECT_EQ(selfKilling, 1);
    EXPECT_EQ(afterQuit, 0);
}

}  // namespace
}  // namespace talvane
