/*
 * Tests NamedEvent on Windows. Two opens of one name share one kernel event, which is reachable
 * under the TALVANE_IPC_NAMESPACE prefix joined by a dot. A set is kept until a single wait
 * consumes it, as an auto-reset event behaves, and each set wakes only one of several waiters. A
 * set made by another process, started through Partner, is seen here, and moved-from or
 * default-made events fail every call.
 */
#include "platform/named_event.h"

#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace talvane {
namespace {

using namespace std::chrono_literals;
using test::Partner;

TEST(NamedEventWin32, OpensOfOneNameShareOneEventUnderTheNamespacedName) {
    NamedEvent a = NamedEvent::open("EventDirvo");
    NamedEvent b = NamedEvent::open("EventDirvo");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_TRUE(a.created());
    EXPECT_FALSE(b.created());
    EXPECT_EQ(a.name(), "EventDirvo");
    EXPECT_EQ(a.failure(), NamedSharedMemory::Failure::None);

    // The kernel name is the namespace from the environment, a dot, then the given name; with
    // namespace "ns" it is "ns.EventDirvo", and opening that raw proves the object lives there.
    const std::string ns = std::getenv("TALVANE_IPC_NAMESPACE");
    const HANDLE raw = ::OpenEventA(SYNCHRONIZE, FALSE, (ns + ".EventDirvo").c_str());
    ASSERT_NE(raw, nullptr);
    ::CloseHandle(raw);
    // Created not signalled.
    EXPECT_FALSE(b.wait(0ms));
}

TEST(NamedEventWin32, ASetWithNoWaiterIsKeptAndTwoSetsGiveOneWakeUp) {
    NamedEvent setter = NamedEvent::open("EventSifra");
    NamedEvent waiter = NamedEvent::open("EventSifra");
    ASSERT_TRUE(setter.valid());
    EXPECT_TRUE(setter.set());
    EXPECT_TRUE(setter.set());
    EXPECT_TRUE(waiter.wait(0ms));
    EXPECT_FALSE(waiter.wait(0ms));  // reset by the wait that saw it
    // A negative timeout also just reports that nothing is set.
    EXPECT_FALSE(waiter.wait(-5ms));
    EXPECT_FALSE(waiter.wait(20ms));  // timed wait with nothing set
}

TEST(NamedEventWin32, EachSetWakesOneOfTwoWaiters) {
    NamedEvent setter = NamedEvent::open("EventParlo");
    ASSERT_TRUE(setter.valid());
    std::atomic<int> woken{0};
    const auto waitOnce = [&woken] {
        // Each waiter opens its own handle to the same event, so the wake-ups are counted per
        // handle holder, not per object.
        NamedEvent e = NamedEvent::open("EventParlo");
        if (e.wait(30s)) ++woken;
    };
    std::thread first(waitOnce);
    std::thread second(waitOnce);
    ASSERT_TRUE(setter.set());
    while (woken.load() < 1) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woken.load(), 1);
    // The second set releases the remaining waiter so both threads can join; their 30 s bound
    // keeps a lost wake-up from hanging the test.
    ASSERT_TRUE(setter.set());
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(NamedEventWin32, AnotherProcessSetsIt) {
    NamedEvent event = NamedEvent::open("EventDirvo");
    ASSERT_TRUE(event.valid());
    Partner partner({"set-event", "EventDirvo"});
    ASSERT_TRUE(partner.started());
    EXPECT_EQ(partner.exitCode(), 0);
    // Because a set with no waiter is kept, this wait may come after the partner's set and still
    // see it.
    EXPECT_TRUE(event.wait(30s));
}

TEST(NamedEventWin32, AMovedEventKeepsItsHandleAndAnInvalidOneDoesNothing) {
    NamedEvent made = NamedEvent::open("EventDirvo");
    NamedEvent moved = std::move(made);
    EXPECT_FALSE(made.valid());
    ASSERT_TRUE(moved.valid());
    EXPECT_TRUE(moved.set());
    EXPECT_TRUE(moved.wait(0ms));

    NamedEvent invalid;
    EXPECT_FALSE(invalid.set());
    EXPECT_FALSE(invalid.wait(0ms));
    // The untimed wait on an invalid event returns false rather than blocking.
    EXPECT_FALSE(invalid.wait());
}

}  // namespace
}  // namespace talvane
