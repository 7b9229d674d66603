// The named event between processes that die at any moment, and its auto-reset rule with
// several waiters. A waiter counts as asleep in the wait when /proc shows it blocked in a
// futex wait inside the event object (threadsAsleepIn), never after a guessed sleep. A child
// never returns into gtest: it _exit()s with a code that the parent checks, and an alarm ends
// it when something blocks for good.

#include "platform/ipc_names.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/thread_probe.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

using namespace std::chrono_literals;

// Runs fn in a forked child that exits with fn's return value, or dies by SIGALRM after
// `limit` seconds.
template <class Fn>
pid_t forkChild(Fn fn, unsigned limit = 30) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(limit);
        ::_exit(fn());
    }
    return pid;
}

int statusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Exit code of the child, or 128 + signal when it was killed.
int waitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return statusCode(status);
}

// The exit code when the child has ended, without waiting.
std::optional<int> endedChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    return statusCode(status);
}

// Threads of `pid` asleep in a wait on the event `name` (in our own namespace).
std::vector<pid_t> asleepOn(pid_t pid, const std::string& name) { return threadsAsleepIn(pid, shmFilePath(name)); }

// Waits (bounded, generously) until `tid` of `pid` (any thread when 0) sleeps in a wait on the
// event `name`.
bool waitUntilAsleep(pid_t pid, const std::string& name, pid_t tid = 0) {
    for (int i = 0; i < 20000; ++i) {
        const std::vector<pid_t> asleep = asleepOn(pid, name);
        if (tid == 0 ? !asleep.empty() : std::find(asleep.begin(), asleep.end(), tid) != asleep.end()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::uint32_t signalledWord(const NamedSharedMemory& raw) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(raw.data() + NamedEvent::kSignalledOffset))
        .load();
}

struct Unlinker {
    std::string name;
    ~Unlinker() { NamedEvent::unlink(name); }
};

// Sets the event from a child of its own: a set that blocks for good ends in SIGALRM there
// instead of hanging the test.
int setFromChild(const std::string& name) {
    return waitChild(forkChild(
        [&name] {
            NamedEvent e = NamedEvent::open(name);
            return e.valid() && e.set() ? 0 : 1;
        },
        10));
}

// ---- waiters killed inside their wait ------------------------------------------------------

// Over and over on the same object, as the station's events live on while processes come and
// go: a waiter (timed, as the listener waits, or not) is killed asleep in its wait; then the
// event is set, and a new waiter gets the signal. The new waiter is asleep before the set in
// even rounds (the receiver of a reply already waiting) and comes after it in odd ones, when
// it must find the signal at once, without waiting.
TEST(NamedEventKilledWaiter, ANewWaiterGetsTheNextSignalEveryTime) {
    const std::string name = "EventKilledWaiter";
    Unlinker u{name};
    NamedEvent e = NamedEvent::open(name);
    ASSERT_TRUE(e.valid());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool timed = round % 4 < 2;
        const pid_t victim = forkChild([&name, timed] {
            NamedEvent c = NamedEvent::open(name);
            if (timed) c.wait(60s);
            else c.wait();
            return 3;  // woken: not what this round is about
        });
        ASSERT_TRUE(waitUntilAsleep(victim, name));
        ::kill(victim, SIGKILL);
        ASSERT_EQ(waitChild(victim), 128 + SIGKILL);

        if (round % 2 == 0) {
            const pid_t next = forkChild([&name] {
                NamedEvent c = NamedEvent::open(name);
                return c.wait(20s) ? 0 : 1;
            });
            ASSERT_TRUE(waitUntilAsleep(next, name));
            EXPECT_EQ(setFromChild(name), 0) << "the set returns";
            EXPECT_EQ(waitChild(next), 0) << "the waiter asleep before the set gets it";
        } else {
            EXPECT_EQ(setFromChild(name), 0) << "the set returns";
            const pid_t next = forkChild([&name] {
                NamedEvent c = NamedEvent::open(name);
                return c.wait(0ms) ? 0 : 1;
            });
            EXPECT_EQ(waitChild(next), 0) << "the signal is there at once";
        }
        EXPECT_FALSE(e.wait(0ms)) << "the signal was taken once";
    }
}

// A setter killed between marking the event signalled and waking its waiters leaves the mark
// with a waiter asleep. The next set must wake it all the same: the listener waits ten minutes
// at a time, and every set after the dead one would otherwise find the mark and wake nobody.
TEST(NamedEventKilledSetter, TheNextSetWakesAWaiterThatADeadSetterLeftAsleep) {
    const std::string name = "EventKilledSetter";
    Unlinker u{name};
    NamedEvent e = NamedEvent::open(name);
    ASSERT_TRUE(e.valid());
    NamedSharedMemory raw = NamedSharedMemory::openExisting(name, true);
    ASSERT_TRUE(raw.valid());
    std::atomic_ref<std::uint32_t> word(*reinterpret_cast<std::uint32_t*>(raw.data() + NamedEvent::kSignalledOffset));
    for (const bool timed : {true, false}) {
        SCOPED_TRACE(timed ? "timed wait" : "wait without limit");
        std::atomic<pid_t> tid{0};
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            tid = ::gettid();
            result = (timed ? e.wait(600s) : e.wait()) ? 1 : 0;
        });
        while (tid == 0) std::this_thread::yield();
        ASSERT_TRUE(waitUntilAsleep(::getpid(), name, tid));
        // The dead setter's mark: a child stores it and dies before any wake-up.
        const pid_t setter = forkChild([&word] {
            word.store(1);
            ::raise(SIGKILL);
            return 2;
        });
        ASSERT_EQ(waitChild(setter), 128 + SIGKILL);
        EXPECT_EQ(setFromChild(name), 0) << "the set returns";
        // Hang guard only: a woken waiter returns at once.
        for (int i = 0; i < 20000 && result == -1; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(result, 1) << "the waiter was left asleep";
        if (result == -1) {
            word.store(0);  // released as a set on an unmarked event does
            e.set();
        }
        waiter.join();
        EXPECT_FALSE(e.wait(0ms)) << "the signal was taken once";
    }
}

// ---- the auto-reset rule -------------------------------------------------------------------

// However many sets come before the wait, and whoever made them (a process that has ended
// since), one wait takes one signal and the next finds none.
TEST(NamedEventAutoReset, SetsBeforeTheWaitAreKeptAsOneSignal) {
    const std::string name = "EventKept";
    Unlinker u{name};
    NamedEvent e = NamedEvent::open(name);
    ASSERT_TRUE(e.valid());
    for (const int sets : {0, 1, 2, 5}) {
        SCOPED_TRACE(std::to_string(sets) + " sets");
        for (int i = 0; i < sets; ++i) ASSERT_EQ(setFromChild(name), 0);
        EXPECT_EQ(e.wait(0ms), sets > 0);
        EXPECT_FALSE(e.wait(0ms));
    }
}

// Every waiter is woken by a set, yet exactly one takes the signal; the others sleep on and
// each later set releases one more.
TEST(NamedEventAutoReset, OfSeveralWaitersWokenAtOnceExactlyOneTakesTheSignal) {
    const std::string name = "EventSeveral";
    Unlinker u{name};
    NamedEvent e = NamedEvent::open(name);
    ASSERT_TRUE(e.valid());
    NamedSharedMemory raw = NamedSharedMemory::openExisting(name, false);
    ASSERT_TRUE(raw.valid());

    constexpr int kWaiters = 4;
    std::vector<pid_t> waiting;
    for (int i = 0; i < kWaiters; ++i) {
        const bool timed = i % 2 == 0;
        waiting.push_back(forkChild([&name, timed] {
            NamedEvent c = NamedEvent::open(name);
            return (timed ? c.wait(25s) : c.wait()) ? 0 : 1;
        }));
    }
    for (const pid_t pid : waiting) ASSERT_TRUE(waitUntilAsleep(pid, name));

    for (int released = 1; released <= kWaiters; ++released) {
        SCOPED_TRACE("set " + std::to_string(released));
        ASSERT_TRUE(e.set());
        // One of them ends, with the signal.
        std::optional<int> code;
        for (int i = 0; i < 20000 && !code; ++i) {
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if ((code = endedChild(*it))) {
                    waiting.erase(it);
                    break;
                }
            }
            if (!code) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(code.has_value()) << "nobody took the signal";
        EXPECT_EQ(*code, 0);
        // The others go back to sleep without it, and it is gone.
        for (const pid_t pid : waiting) EXPECT_TRUE(waitUntilAsleep(pid, name));
        for (const pid_t pid : waiting) EXPECT_FALSE(endedChild(pid).has_value()) << "a second waiter took it";
        EXPECT_EQ(signalledWord(raw), 0u);
    }
    EXPECT_FALSE(e.wait(0ms));
}

// Two processes take turns through a pair of events with waits without limit: a wake-up lost
// between the test of the word and the sleep would stop them for good (the alarm ends that).
TEST(NamedEventAutoReset, PingPongBetweenProcessesLosesNoWakeUp) {
    Unlinker a{"EventPing"};
    Unlinker b{"EventPong"};
    NamedEvent ping = NamedEvent::open("EventPing");
    NamedEvent pong = NamedEvent::open("EventPong");
    ASSERT_TRUE(ping.valid() && pong.valid());
    constexpr int kRounds = 20000;
    const pid_t partner = forkChild([] {
        NamedEvent in = NamedEvent::open("EventPing");
        NamedEvent out = NamedEvent::open("EventPong");
        for (int i = 0; i < kRounds; ++i) {
            if (!in.wait() || !out.set()) return 1;
        }
        return 0;
    });
    int rounds = 0;
    while (rounds < kRounds && ping.set() && pong.wait(20s)) ++rounds;
    EXPECT_EQ(rounds, kRounds);
    if (rounds < kRounds) ::kill(partner, SIGKILL);
    EXPECT_EQ(waitChild(partner), rounds == kRounds ? 0 : 128 + SIGKILL);
}

// ---- waits that must go on -----------------------------------------------------------------

std::atomic<int> g_handled{0};
void countSignal(int) { ++g_handled; }

// A handled signal interrupts the futex wait (EINTR without SA_RESTART); the wait goes on
// until the set, for a timed wait and for one without limit alike.
TEST(NamedEvent, AHandledSignalDoesNotEndTheWait) {
    const std::string name = "EventInterrupted";
    Unlinker u{name};
    NamedEvent e = NamedEvent::open(name);
    ASSERT_TRUE(e.valid());
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    for (const bool timed : {true, false}) {
        SCOPED_TRACE(timed ? "timed" : "without limit");
        std::atomic<pid_t> tid{0};
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            tid = ::gettid();
            result = (timed ? e.wait(30s) : e.wait()) ? 1 : 0;
        });
        while (tid == 0) std::this_thread::yield();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(waitUntilAsleep(::getpid(), name, tid));
            const int before = g_handled;
            ::pthread_kill(waiter.native_handle(), SIGUSR1);
            while (g_handled == before) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(waitUntilAsleep(::getpid(), name, tid));
        EXPECT_EQ(result, -1) << "the wait ended on a signal";
        EXPECT_TRUE(e.set());
        waiter.join();
        EXPECT_EQ(result, 1);
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
}

// Time-outs too long for the deadline's arithmetic are no limit at all, not an error.
TEST(NamedEvent, AWaitWithNoPracticalLimitIsWokenBySet) {
    const std::string name = "EventNoLimit";
    Unlinker u{name};
    NamedEvent e = NamedEvent::open(name);
    ASSERT_TRUE(e.valid());
    for (const std::chrono::milliseconds timeout :
         {std::chrono::milliseconds::max(), std::chrono::milliseconds(std::chrono::hours(24 * 365 * 200))}) {
        std::atomic<pid_t> tid{0};
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            tid = ::gettid();
            result = e.wait(timeout) ? 1 : 0;
        });
        while (tid == 0) std::this_thread::yield();
        ASSERT_TRUE(waitUntilAsleep(::getpid(), name, tid));
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(e.set());
        waiter.join();
        EXPECT_EQ(result, 1);
    }
}

}  // namespace
}  // namespace talvane
