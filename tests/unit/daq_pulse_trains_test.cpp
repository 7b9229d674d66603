// Counter/timer pulse trains: request checks, the counter/timer set-up, and the two ways a
// train is ended (busy-wait under 55 ms, window timer otherwise) with the notice to the window.

#include "daq/pulse_trains.h"

#include <gtest/gtest.h>

#include "config/control_parameters.h"
#include "daq_fixture.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::FakeDaqLibrary;
using test::ContainsInOrder;

// The counter rate given to every train in this file: 1e9 counts per second, so one
// 1,000,000-count step of the stepping reader is 1 ms.
constexpr std::int64_t kCounterHz = 1000000000;

// Each test starts on an inventoried dt302 board with the high-resolution counter marked unusable.
// Trains are then ended by a window timer unless the test calls useSteppingCounter.
class PulseTrainsTest : public ::testing::Test, public test::DaqRig {
protected:
    PulseTrainsTest() {
        init(FakeDaqLibrary::dt302());
        daq.trains.setHighResCounter(false, kCounterHz);
    }
    // A high-resolution counter that moves 1 ms at each read.
    void useSteppingCounter() {
        // The counter becomes usable, and each read moves it 1 ms. counterReads lets a test check
        // how many reads the busy-wait made.
        daq.trains.setHighResCounter(true, kCounterHz);
        daq.trains.setCounterReader([this] {
            ++counterReads;
            return counter += 1000000;
        });
    }
    void fillTableWithLongPulses() {
        for (int line = 1; line < 5; ++line) {
            setLevel(line, 0);
            ASSERT_EQ(daq.pulses.SendPulse(line, kPulsePositive, 5000), 0);
        }
    }

    std::int64_t counter = 0;
    int counterReads = 0;
};

// Each failed check returns its own code. Channel and pulse type fail with 1 and 2 after a single
// log line. Frequency, width, width against period and pulse count fail with 3 to 6 after two
// lines.
TEST_F(PulseTrainsTest, RejectedRequestsSetNothing) {
    struct Case {
        const char* what;
        int channel, type;
        double frequency;
        int width, pulses;
        std::int32_t external;
        int result;
        std::size_t lines;  // logged
    };
    // Worked cases: 2,000,001 Hz is above half the 4 MHz clock. A 2e9 Hz external clock at 0.5 Hz
    // needs a divider of 4e9, which does not fit an int. At 1500 Hz the period is about 667 us, so
    // a 1000 us width cannot fit.
    const Case cases[] = {
        {"channel past the counter/timers", 4, 0, 100, 500, 200, 0, 1, 1},
        {"negative channel", -1, 0, 100, 500, 200, 0, 1, 1},
        {"pulse type 2", 0, 2, 100, 500, 200, 0, 2, 1},
        {"above half the clock", 0, 0, 2000001, 1, 1, 0, 3, 2},
        {"below the cascade's reach", 0, 0, 0.0009, 1, 1, 0, 3, 2},
        {"no frequency", 0, 0, 0, 500, 200, 0, 3, 2},
        {"divider no int holds", 0, 0, 0.5, 500, 2, 2000000000, 3, 2},
        {"width below 1 us", 0, 0, 100, 0, 200, 0, 4, 2},
        {"pulse longer than the period", 0, 0, 1500, 1000, 1, 0, 5, 2},
        {"no pulses", 0, 0, 100, 500, 0, 0, 6, 2},
        {"too many pulses", 0, 0, 100, 500, 10000001, 0, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The external clock is set on channel 0 for every case, because the table keeps the last
        // value set.
        daq.trains.setExternalClock(0, c.external);
        const std::size_t m = mark();
        EXPECT_EQ(daq.trains.SendPulseTrain(c.channel, c.type, c.frequency, c.width, c.pulses, true), c.result);
        EXPECT_EQ(linesSince(m).size(), c.lines);
    }
    // Across all the rejected cases, the counter/timer is never configured or started and no port
    // write is made.
    EXPECT_EQ(library.callCount("setCTMode"), 0);
    EXPECT_EQ(library.callCount("startCT"), 0);
    EXPECT_TRUE(library.puts().empty());
    // The 1500 Hz case logs the request and then the clock it would use: 4 MHz internal, because
    // channel 0 has no external clock.
    EXPECT_TRUE(ContainsInOrder(lines(), {"SendPulseTrain: Channel=0 PulseType=0 Freq=1.500000e+03 PulseWidth=1000 nPulses=1",
                                  "Ext clock freq=0   ClockFrequency=4.000000e+06"}));
}

// The duty percent is width / period: 500 us of 10000 us gives 5, of 20000 us gives 2.5, and of
// 3333 us gives 15. Each case runs 2000 ms (200 pulses / 100 Hz, 100 / 50, 600 / 300), which
// matches the logged timer.
TEST_F(PulseTrainsTest, CounterTimerIsProgrammedStartedAndStoppedByItsTimer) {
    struct Case {
        const char* what;
        std::int32_t external;
        int type;
        double frequency;
        int width, pulses;
        int source, divider, cascade, pulseCode;
        double clockHz, percent;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"4 MHz at 100 Hz", 0, 0, 100, 500, 200, ol::kClockInternal, 0, ol::kCascadeOff, ol::kPulseLowToHigh, 100, 5,
         {"Pulse train parameters OK", "Set CT mode RATE  Result=0", "Set CT clock INTERNAL  Result=0",
          "Set CT clock frequency=1.000000e+02  Result=0", "Set CT pulse type=601  Result=0",
          "Set CT cascade mode to disabled  Result=0", "Set CT gate type NONE  Result=0",
          "Set CT pulse width=5.000000e+00  Result=0", "Config CT  Result=0",
          "Get CT clock frequency=1.000000e+02  Result=0", "Get CT pulse width=5.000000e+00  Result=0",
          "Start CT  Result=0", "Timer 1 for CT set for 2000 msec  Result=257  Channel=1  TimerInfo=784"}},
        {"4 MHz at 50 Hz needs the cascade", 0, 1, 50, 500, 100, ol::kClockInternal, 0, ol::kCascadeOn,
         ol::kPulseHighToLow, 50, 2.5,
         {"Set CT pulse type=600  Result=0", "Set CT cascade mode to enabled  Result=0",
          "Timer 1 for CT set for 2000 msec  Result=257  Channel=1  TimerInfo=784"}},
        {"external 1 MHz at 300 Hz", 1000000, 0, 300, 500, 600, ol::kClockExternal, 3333, ol::kCascadeOff,
         ol::kPulseLowToHigh, 0, 15,
         {"Ext clock freq=1000000   ClockFrequency=1.000000e+06", "Set CT clock EXTERNAL  Result=0",
          "Set CT clock divider=3333  Result=0", "Timer 1 for CT set for 2000 msec  Result=257  Channel=1  TimerInfo=784"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case keeps the external clock, timers and messages of one case out
        // of the next.
        test::DaqRig rig;
        rig.init(FakeDaqLibrary::dt302());
        rig.daq.trains.setHighResCounter(false, kCounterHz);
        rig.daq.trains.setExternalClock(1, c.external);
        ASSERT_EQ(rig.daq.trains.SendPulseTrain(1, c.type, c.frequency, c.width, c.pulses, true), 0);
        const test::FakeCounterTimer ct = rig.library.counterTimer(rig.ct(1));
        EXPECT_EQ(ct.mode, ol::kModeRateGeneration);
        EXPECT_EQ(ct.source, c.source);
        // The external 1 MHz case divides by 3333, which is 1,000,000 / 300 with the fraction
        // dropped. The expected clockHz for that case is 0, and the internal cases use divider 0.
        EXPECT_EQ(ct.divider, c.divider);
        EXPECT_EQ(ct.clockHz, c.clockHz);
        EXPECT_EQ(ct.cascade, c.cascade);
        EXPECT_EQ(ct.pulseType, c.pulseCode);
        EXPECT_EQ(ct.gate, ol::kGateNone);
        EXPECT_DOUBLE_EQ(ct.widthPercent, c.percent);
        EXPECT_EQ(ct.starts, 1);
        EXPECT_TRUE(ContainsInOrder(rig.lines(), c.logged));
        // Output line 0 is strobed high then low just before the start.
        EXPECT_EQ(rig.library.putValues(), (std::vector<std::int32_t>{0xFF, 0xFE}));
        const std::vector<std::string> calls = rig.library.calls();
        // The board is configured before the two strobe writes, and the counter/timer starts only
        // after them.
        EXPECT_TRUE(ContainsInOrder(calls, {"config", "putSingleValue", "putSingleValue", "startCT"}));

        // The timer boundary: at 1999 ms the counter/timer is still running, and at 2000 ms it is
        // stopped.
        rig.advance(1999ms);
        EXPECT_EQ(rig.library.counterTimer(rig.ct(1)).stops, 0);
        rig.advance(1ms);
        EXPECT_EQ(rig.library.counterTimer(rig.ct(1)).stops, 1);
        // The train started with its last argument true, so the end posts one message whose wParam
        // is the channel.
        EXPECT_EQ(rig.posted, (std::vector<std::pair<unsigned, std::intptr_t>>{{kPulseTrainEndMessage, 1}}));
        EXPECT_TRUE(ContainsInOrder(rig.lines(), {"Timer 0/0 expired  PulseInfo=784  Bit=49", "Stop CT 1  Result=0"}));
        // The stop frees both the window timer and the train's pulse table entry.
        EXPECT_EQ(rig.window.timerCount(), 0);
        EXPECT_EQ(rig.daq.board.pulseTimers().count(), 0);
    }
}

// 20 pulses at 1000 Hz last 20 ms, which is under 55 ms. With a usable counter, SendPulseTrain
// busy-waits and stops the train before it returns. That takes 1 read for the start and 20 reads
// of 1 ms each.
TEST_F(PulseTrainsTest, ShortTrainIsEndedByTheBusyWait) {
    useSteppingCounter();
    ASSERT_EQ(daq.trains.SendPulseTrain(0, 0, 1000, 100, 20, true), 0);
    // Read once for the start, then until 20 ms of counts have passed.
    EXPECT_EQ(counterReads, 21);
    EXPECT_EQ(library.counterTimer(ct(0)).stops, 1);
    EXPECT_TRUE(ContainsInOrder(lines(), {"Start CT  Result=0", "High-res perf ctr 0/0 wait complete  PulseInfo=768",
                                  "Stop CT 0  Result=0"}));
    EXPECT_EQ(window.timerCount(), 0);
    EXPECT_EQ(daq.board.pulseTimers().count(), 0);
    // The end notice is posted rather than handled at once, so it only reaches the handler when
    // pending messages are processed.
    window.processPending();
    EXPECT_EQ(posted, (std::vector<std::pair<unsigned, std::intptr_t>>{{kPulseTrainEndMessage, 0}}));
}

// With no usable counter, the same 20 ms train gets a window timer instead. It ends at exactly 20
// ms, not at 19.
TEST_F(PulseTrainsTest, WithoutTheCounterAShortTrainGetsAWindowTimer) {
    ASSERT_EQ(daq.trains.SendPulseTrain(0, 0, 1000, 100, 20, true), 0);  // DisableHRPC
    EXPECT_TRUE(logged("Timer 1 for CT set for 20 msec  Result=256  Channel=0  TimerInfo=768"));
    advance(19ms);
    EXPECT_EQ(library.counterTimer(ct(0)).stops, 0);
    advance(1ms);
    EXPECT_EQ(library.counterTimer(ct(0)).stops, 1);
    EXPECT_TRUE(ContainsInOrder(lines(), {"Timer 0/0 expired  PulseInfo=768  Bit=48", "Stop CT 0  Result=0"}));
    EXPECT_EQ(posted, (std::vector<std::pair<unsigned, std::intptr_t>>{{kPulseTrainEndMessage, 0}}));
}

TEST_F(PulseTrainsTest, TrainStartedWithoutTheWindowEndsUnannounced) {
    // Both ways of ending a train are checked. When the last argument is false, neither the
    // busy-wait nor the window timer posts a message, yet both still stop the train and free its
    // entries.
    for (const bool counterUsable : {true, false}) {
        SCOPED_TRACE(counterUsable);
        test::DaqRig rig;
        rig.init(FakeDaqLibrary::dt302());
        rig.daq.trains.setHighResCounter(counterUsable, kCounterHz);
        std::int64_t now = 0;
        rig.daq.trains.setCounterReader([&now] { return now += 1000000; });
        ASSERT_EQ(rig.daq.trains.SendPulseTrain(2, 0, 1000, 100, 20, false), 0);
        rig.advance(20ms);
        EXPECT_EQ(rig.library.counterTimer(rig.ct(2)).stops, 1);
        EXPECT_TRUE(rig.posted.empty());
        EXPECT_EQ(rig.window.timerCount(), 0);
        EXPECT_EQ(rig.daq.board.pulseTimers().count(), 0);
    }
}

TEST_F(PulseTrainsTest, FullTableRefusesTheTrainBeforeItStarts) {
    fillTableWithLongPulses();
    useSteppingCounter();
    // 20 pulses would be ended by the busy-wait and 2000 by a window timer. Both are refused with
    // kNotTimed before the strobe writes.
    for (const int pulses : {20, 2000}) {  // busy-wait and window timer alike
        const std::size_t writes = library.putValues().size();
        EXPECT_EQ(daq.trains.SendPulseTrain(0, 0, 1000, 100, pulses, true), PulseTrains::kNotTimed);
        EXPECT_EQ(library.putValues().size(), writes);
    }
    EXPECT_TRUE(ContainsInOrder(lines(), {"Max timers exceeded", "Pulse train not started: channel 0"}));
    // The full table is found before any set-up: no mode is set, nothing is started and the
    // counter is never read.
    EXPECT_EQ(library.callCount("setCTMode"), 0);
    EXPECT_EQ(library.callCount("startCT"), 0);
    EXPECT_EQ(counterReads, 0);
}

TEST_F(PulseTrainsTest, TrainRestartedOnAPendingChannelGetsATimerOfItsOwn) {
    // Channel 0 runs 200 / 100 Hz = 2 s and channel 1 runs 300 / 100 Hz = 3 s, so after 2000 ms
    // only channel 1 is still pending.
    ASSERT_EQ(daq.trains.SendPulseTrain(0, 0, 100, 500, 200, true), 0);  // 2 s, timer 256
    ASSERT_EQ(daq.trains.SendPulseTrain(1, 0, 100, 500, 300, true), 0);  // 3 s, timer 513
    advance(2000ms);
    // 256 × 2 + 1 is still the first channel-1 train's timer.
    ASSERT_EQ(daq.trains.SendPulseTrain(1, 0, 100, 500, 100, true), 0);
    // The restarted channel-1 train gets a new timer id rather than reusing the pending one, and
    // two window timers are then live.
    EXPECT_TRUE(logged("Timer 2 for CT set for 1000 msec  Result=769  Channel=1  TimerInfo=784"));
    EXPECT_EQ(window.timerCount(), 2);
    advance(1000ms);
    advance(1000ms);
    // Both channel-1 timers fire, so the counter/timer is stopped twice and the table and window
    // timers end up empty.
    EXPECT_EQ(library.counterTimer(ct(1)).stops, 2);
    EXPECT_EQ(daq.board.pulseTimers().count(), 0);
    EXPECT_EQ(window.timerCount(), 0);
}

TEST_F(PulseTrainsTest, ExternalClockTableIsFilledByChannel) {
    // Each CT field names the channel that receives the matching frequency. PHAz plus puts 1000 on
    // channel 2, PHAz minus puts 2000 on channel 0, and PHZe plus puts 3000 on channel 3.
    ControlParameters p;
    p.CTPlus_PHAz = 2;
    p.CTMinus_PHAz = 0;
    p.CTPlus_PHZe = 3;
    p.CTMinus_PHZe = 7;  // no such channel: stores nothing
    p.ExtClkFreq_PHAzPlus = 1000;
    p.ExtClkFreq_PHAzMinus = 2000;
    p.ExtClkFreq_PHZePlus = 3000;
    p.ExtClkFreq_PHZeMinus = 4000;
    daq.trains.SetExternalClocks(p);
    EXPECT_EQ(daq.trains.externalClock(0), 2000);
    // Channel 1 is named by no field and keeps 0, and reading the nonexistent channel 7 also gives
    // 0.
    EXPECT_EQ(daq.trains.externalClock(1), 0);
    EXPECT_EQ(daq.trains.externalClock(2), 1000);
    EXPECT_EQ(daq.trains.externalClock(3), 3000);
    EXPECT_EQ(daq.trains.externalClock(7), 0);
    const std::size_t m = mark();
    daq.trains.SendPulseTrain(2, 0, 100, 500, 10, true);
    // A train on channel 2 then uses that channel's 1000 Hz external clock.
    EXPECT_TRUE(logged("Ext clock freq=1000   ClockFrequency=1.000000e+03", m));
}

}  // namespace
}  // namespace talvane
