// The console's requests to end talvane.exe, taken by whichever thread waits for them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/termination_signals.h"
#include "platform/win32_support.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

TEST(TerminationWin32, CtrlCAndCtrlBreakCloseAsAnInterrupt) {
    BlockTerminationSignals();
    for (const DWORD type : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
        EXPECT_TRUE(win32::ConsoleControl(type));
        const auto signal = WaitTerminationSignal(10s);
        ASSERT_TRUE(signal.has_value()) << type;
        EXPECT_EQ(signal->request, TerminationRequest::Close);
        EXPECT_EQ(signal->name, "Interrupt");
    }
    EXPECT_FALSE(WaitTerminationSignal(0ms).has_value()) << "one request, one wake-up";
}

// Windows ends the process when the handler returns: the request must be taken while the
// handler still holds, so that the pending lines are written before the end.
TEST(TerminationWin32, ClosingTheConsoleClosesAsAHangupWhileTheHandlerHolds) {
    BlockTerminationSignals();
    std::atomic<bool> returned{false};
    std::thread console([&] {
        win32::ConsoleControl(CTRL_CLOSE_EVENT);
        returned = true;
    });
    const auto signal = WaitTerminationSignal(10s);
    ASSERT_TRUE(signal.has_value());
    EXPECT_EQ(signal->request, TerminationRequest::Close);
    EXPECT_EQ(signal->name, "Hangup");
    EXPECT_FALSE(returned.load()) << "the handler let Windows end the process at once";
    console.join();  // the hold is bounded
    EXPECT_TRUE(returned.load());
    // The next Ctrl-C is an interrupt again.
    win32::ConsoleControl(CTRL_C_EVENT);
    EXPECT_EQ(WaitTerminationSignal(10s).value_or(TerminationSignal{}).name, "Interrupt");
}

TEST(TerminationWin32, OtherConsoleEventsAreLeftToTheDefault) {
    BlockTerminationSignals();
    EXPECT_FALSE(win32::ConsoleControl(0x7777));
}

}  // namespace
}  // namespace talvane
