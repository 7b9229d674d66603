// Timed digital pulses: the short/long split, the timers that end them, the pulse timer table,
// and pulses that cannot be started or timed.

#include "daq/digital_pulses.h"

#include <gtest/gtest.h>

#include <climits>

#include "daq_fixture.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::FakeDaqLibrary;
using test::ContainsInOrder;

class PulsesTest : public ::testing::Test, public test::DaqRig {
protected:
    // Every test starts on an inventoried dt302 board, with all output lines high.
    PulsesTest() { init(FakeDaqLibrary::dt302()); }
};

// Widths under 60 ms use a precise one-shot, and 60 ms and up use a window timer with a pulse
// table entry. The resolutions in these cases fit width / 10 rounded down: 59 gives 5, 10 gives 1,
// and 9 and 1 give 0.
TEST_F(PulsesTest, WidthDecidesWhichTimerEndsThePulse) {
    struct Case {
        int width;
        bool shortPulse;
        std::uint32_t resolution;
    };
    const Case cases[] = {{59, true, 5}, {60, false, 0}, {1, true, 0}, {9, true, 0}, {10, true, 1}, {250, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        test::DaqRig rig;
        rig.init(FakeDaqLibrary::dt302());
        const std::size_t before = rig.setLevel(1, 0);
        ASSERT_EQ(rig.daq.pulses.SendPulse(1, kPulsePositive, c.width), 0);
        EXPECT_EQ(rig.writesSince(before), std::vector<std::int32_t>{0xFF});
        if (c.shortPulse) {
            EXPECT_EQ(rig.precise.begun, std::vector<std::uint32_t>{c.resolution});
            ASSERT_EQ(rig.precise.oneShots.size(), 1u);
            EXPECT_EQ(rig.precise.oneShots[0], std::make_pair(c.width, c.resolution));
            EXPECT_EQ(rig.window.timerCount(), 0);
            EXPECT_TRUE(rig.logged("Start short pulse: bit=1  pulseWidth=" + std::to_string(c.width) + "  result=0"));
        } else {
            EXPECT_TRUE(rig.precise.begun.empty());
            EXPECT_EQ(rig.window.timerCount(), 1);
            EXPECT_EQ(rig.daq.board.pulseTimers().count(), 1);
            EXPECT_TRUE(rig.logged("Start long pulse: bit=1  pulseWidth=" + std::to_string(c.width)));
        }
        // One millisecond before its width the pulse must still be high. For width 1 this advances
        // 0 ms.
        rig.advance(milliseconds{c.width - 1});
        EXPECT_EQ(rig.writesSince(before).size(), 1u) << "ended early";
        rig.advance(1ms);
        EXPECT_EQ(rig.writesSince(before), (std::vector<std::int32_t>{0xFF, 0xFD}));
        // The period taken for the one-shot is given back once the pulse ends.
        EXPECT_EQ(rig.precise.inner.periodsHeld(), 0);
        EXPECT_EQ(rig.window.timerCount(), 0);
        EXPECT_EQ(rig.daq.board.pulseTimers().count(), 0);
        if (!c.shortPulse) {
            EXPECT_TRUE(ContainsInOrder(rig.lines(), {"Timer 0/0 expired  PulseInfo=16  Bit=1", "Stop pulse  Bit=1  Type=0"}));
        }
    }
}

TEST_F(PulsesTest, NegativeGoingPulseDropsTheLineAndRestoresIt) {
    ASSERT_EQ(daq.pulses.SendPulse(0, kPulseNegative, 100), 0);
    advance(100ms);
    // A negative pulse from the all-high start clears bit 0 (0xFE), then sets it again.
    EXPECT_EQ(library.putValues(), (std::vector<std::int32_t>{0xFE, 0xFF}));
    EXPECT_TRUE(ContainsInOrder(lines(), {"Timer 0/0 expired  PulseInfo=1  Bit=0", "Stop pulse  Bit=0  Type=1"}));
}

TEST_F(PulsesTest, EndedEntryLeavesTheTableAndLaterOnesMoveUp) {
    for (int line : {1, 2, 3}) setLevel(line, 0);
    ASSERT_EQ(daq.pulses.SendPulse(1, kPulsePositive, 300), 0);
    ASSERT_EQ(daq.pulses.SendPulse(2, kPulsePositive, 100), 0);
    ASSERT_EQ(daq.pulses.SendPulse(3, kPulsePositive, 200), 0);
    const std::size_t m = mark();
    advance(300ms);
    EXPECT_TRUE(ContainsInOrder(linesSince(m), {"Timer 1/2 expired  PulseInfo=32  Bit=2", "Timer 1/1 expired  PulseInfo=48  Bit=3",
                                        "Timer 0/0 expired  PulseInfo=16  Bit=1"}));
    // All three lines are back low: 0xF1 has bits 1 to 3 clear.
    EXPECT_EQ(library.putValues().back(), 0xF1);
}

TEST_F(PulsesTest, FifthLongPulseIsNotSentWhileFourArePending) {
    for (int line = 0; line < 5; ++line) setLevel(line, 0);
    for (int line = 0; line < 4; ++line) ASSERT_EQ(daq.pulses.SendPulse(line, kPulsePositive, 100), 0);
    const std::size_t before = library.putValues().size();
    // A fifth long pulse is refused with kTableFull before any port write, so no line is left high
    // without a timer to end it.
    EXPECT_EQ(daq.pulses.SendPulse(4, kPulsePositive, 100), DigitalPulses::kTableFull);
    EXPECT_TRUE(logged("Max timers exceeded"));
    EXPECT_TRUE(writesSince(before).empty()) << "a pulse nothing ends was started";
    EXPECT_EQ(window.timerCount(), 4);

    // Once the four pulses end, their entries are freed and the fifth pulse is accepted.
    advance(100ms);
    EXPECT_EQ(daq.board.pulseTimers().count(), 0);
    EXPECT_EQ(daq.pulses.SendPulse(4, kPulsePositive, 100), 0);
}

TEST_F(PulsesTest, PulseThatCannotBeTimedLeavesTheLineAtRest) {
    struct Case {
        const char* what;
        int width;
        bool refuse;
        std::vector<std::int32_t> writes;
        std::string line;
    };
    // Widths of 0 or below are refused with no write. A refused one-shot still raises the line and
    // drops it at once, so the line ends at rest either way.
    const Case cases[] = {
        {"width 0", 0, false, {}, "Pulse width 0 ms cannot be timed; pulse not sent"},
        {"negative width", -5, false, {}, "Pulse width -5 ms cannot be timed; pulse not sent"},
        {"one-shot refused", 30, true, {0xFF, 0xFD}, "Short pulse timer could not be set; pulse ended at once  error=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::DaqRig rig;
        rig.init(FakeDaqLibrary::dt302());
        rig.precise.refuse = c.refuse;
        const std::size_t before = rig.setLevel(1, 0);
        EXPECT_EQ(rig.daq.pulses.SendPulse(1, kPulsePositive, c.width), DigitalPulses::kNotTimed);
        EXPECT_EQ(rig.writesSince(before), c.writes);
        EXPECT_TRUE(rig.logged(c.line));
        // In every case the period is released and no one-shot is left pending.
        EXPECT_EQ(rig.precise.inner.periodsHeld(), 0);
        EXPECT_EQ(rig.precise.inner.pending(), 0);
    }
}

TEST_F(PulsesTest, RefusedStartsLeaveNoTimerOrPeriodBehind) {
    struct Case {
        int line, type, width, result;
        std::string logLine;
    };
    const Case cases[] = {
        {4, kPulsePositive, 30, 2, "Inconsistent conditions/error for short pulse  error=2"},
        {4, kPulsePositive, 100, 2, "Inconsistent conditions/error for long pulse  error=2"},
        {8, kPulseNegative, 30, 1, "Inconsistent conditions/error for short pulse  error=1"},
        {8, kPulseNegative, 100, 1, "Inconsistent conditions/error for long pulse  error=1"},
        {9, kPulseLevel, 1, 1, "Inconsistent conditions/error for level  error=1"},
        // A peer's line number far outside the board.
        {INT_MAX, kPulsePositive, 100, 1, "Inconsistent conditions/error for long pulse  error=1"},
        {INT_MIN, kPulseNegative, 30, 1, "Inconsistent conditions/error for short pulse  error=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        const std::size_t m = mark();
        EXPECT_EQ(daq.pulses.SendPulse(c.line, c.type, c.width), c.result);
        EXPECT_TRUE(logged(c.logLine, m));
        // The refusal comes before any period, one-shot, window timer, table entry or port write.
        EXPECT_EQ(precise.inner.periodsHeld(), 0);
        EXPECT_EQ(precise.inner.pending(), 0);
        EXPECT_EQ(window.timerCount(), 0);
        EXPECT_EQ(daq.board.pulseTimers().count(), 0);
    }
    // No case writes to the port at all.
    EXPECT_TRUE(library.puts().empty());
}

TEST_F(PulsesTest, RefusedEndIsLoggedAndTheEntryRemovedAllTheSame) {
    setLevel(1, 0);
    ASSERT_EQ(daq.pulses.SendPulse(1, kPulsePositive, 100), 0);
    // The line is already low when the pulse ends, so the stop is refused with error 2.
    setLevel(1, 0);  // someone else put the line back meanwhile
    const std::size_t writes = library.putValues().size();
    advance(100ms);
    // Even though the stop is refused, it is logged, makes no write, and the entry and timer are
    // still removed.
    EXPECT_TRUE(ContainsInOrder(lines(), {"Inconsistent conditions/error for stop pulse  error=2", "Stop pulse  Bit=1  Type=0"}));
    EXPECT_EQ(library.putValues().size(), writes);
    EXPECT_EQ(daq.board.pulseTimers().count(), 0);
    EXPECT_EQ(window.timerCount(), 0);
}

TEST_F(PulsesTest, PendingEndsDoNothingOnceTheBoardIsGone) {
    // A second DataAcquisition shares the stub, log, window and timer, and starts a 30 ms short
    // pulse and a 100 ms long pulse.
    auto other = std::make_unique<DataAcquisition>(library, log, window, precise);
    other->board.InitDaqBoard();
    ASSERT_EQ(other->pulses.SendPulse(0, kPulseNegative, 30), 0);
    ASSERT_EQ(other->pulses.SendPulse(1, kPulseNegative, 100), 0);
    const std::size_t writes = library.putValues().size();
    other.reset();
    // Destroying it removes its window timer at once.
    EXPECT_EQ(window.timerCount(), 0);
    advance(100ms);  // the short pulse's end fires into the destroyed object's place
    // The short pulse's one-shot still fires, but it writes nothing once its owner is gone.
    EXPECT_EQ(library.putValues().size(), writes);
}

}  // namespace
}  // namespace talvane
