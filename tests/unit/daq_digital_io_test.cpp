// Digital input and output lines: port and bit arithmetic, the cached output states, the
// pulse-step rule, lines the board does not have, and the DigitalIn/DigitalOut operations.

#include "daq/digital_io.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "commands/digital_io_requests.h"
#include "commands/dispatcher.h"
#include "daq/data_acquisition.h"
#include "daq_fixture.h"
#include "message_area_fixture.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using test::FakeDaqLibrary;
using test::ContainsInOrder;

class DigitalIoTest : public ::testing::Test, public test::DaqRig {
protected:
    DigitalIoTest() { init(FakeDaqLibrary::dt302()); }
    // Handle of a digital input element, used as the key for the value the fake returns from that
    // port.
    DaqSubsystem inPort(int element) const { return library.handle(ol::kDigitalInput, element); }
};

// The input word is built from the second port as the low byte and the third port as the high
// byte: 0x5A | 0x02 << 8 = 0x025A. The third port is read first.
TEST_F(DigitalIoTest, Dt302InputsComeFromItsSecondAndThirdPorts) {
    library.inputs[inPort(0)] = 0x77;  // the first port is an output on a DT-302: never read
    library.inputs[inPort(1)] = 0x5A;
    library.inputs[inPort(2)] = 0x02;
    const std::size_t m = mark();
    EXPECT_EQ(daq.digital.GetDigitalInput(-1), 0x025A);
    EXPECT_EQ(linesSince(m), (std::vector<std::string>{"GetSingleValue result=0  Value=2",
                                                       "GetSingleValue result=0  Value=5a"}));

    // Bit 9 is in the third port (9 - 8 = bit 1, mask 2). 0xFD has bit 1 clear, so the result is
    // 0, while bit 8 (mask 1) reads 1.
    library.inputs[inPort(2)] = 0xFD;
    const std::size_t m2 = mark();
    EXPECT_EQ(daq.digital.GetDigitalInput(9), 0);  // bit 1 of the third port
    EXPECT_EQ(linesSince(m2), (std::vector<std::string>{
                                  "GetDigitalInput bit=9  subSystem=2  bitInSubsystem=1  toggle=2  Current state=2",
                                  "GetSingleValue result=0  Value=fd"}));
    EXPECT_EQ(daq.digital.GetDigitalInput(8), 1);
}

TEST_F(DigitalIoTest, FailedReadsAndMissingLinesGiveNoLevel) {
    EXPECT_EQ(daq.digital.GetDigitalInput(15), DigitalIo::kNoReading);  // 15 input lines: 0-14
    // -1 asks for the whole word, while -2 and 15 are not lines and are refused before any library
    // call.
    EXPECT_EQ(daq.digital.GetDigitalInput(-2), DigitalIo::kNoReading);
    EXPECT_TRUE(logged("GetDigitalInput bit=15 is not an input line of this board"));
    EXPECT_EQ(library.callCount("getSingleValue"), 0);

    library.inputs[inPort(1)] = 0xFF;
    library.failures["getSingleValue"] = 9;
    EXPECT_EQ(daq.digital.GetDigitalInput(3), DigitalIo::kNoReading);
    // A failed single-bit read gives kNoReading, but a failed whole-word read just contributes 0
    // from each failing port.
    EXPECT_EQ(daq.digital.GetDigitalInput(-1), 0);  // each failed port adds 0
    EXPECT_TRUE(logged("GetSingleValue result=9  Value=0"));
}

TEST_F(DigitalIoTest, LevelOutWritesTheListedLinesIntoTheCachedPort) {
    struct Case {
        std::vector<int> lines;
        int value;
        std::int32_t written;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {{3, 4}, 2, 0xF7, {"LevelOut: 2-bit  3 4  value=2", "newState=247", "PutSingleValue result=0"}},
        // Bits of the value at or above the count are reported and ignored.
        {{0, 1}, 5, 0xFD, {"LevelOut: 2-bit  0 1  value=5", "LevelOut bad value=5", "newState=253"}},
    };
    for (const Case& c : cases) {
        // A new rig per case, so each case starts from the cached state of 255 that a fresh DT-302
        // shows.
        test::DaqRig rig;
        rig.init(FakeDaqLibrary::dt302());
        EXPECT_EQ(rig.daq.digital.LevelOut(c.lines, c.value), 0);
        EXPECT_EQ(rig.library.putValues(), std::vector<std::int32_t>{c.written});
        EXPECT_TRUE(ContainsInOrder(rig.lines(), c.logged));
    }
}

TEST_F(DigitalIoTest, LevelOutRefusesLinesTheBoardDoesNotHave) {
    const int lines[] = {2, 120};
    EXPECT_EQ(daq.digital.LevelOut(lines, 0), DigitalIo::kWriteFailed);
    // The listed 120 appears as 99 in the request line. The two lines are reported as lying in
    // different subsystems, and 120 as not an output line.
    EXPECT_TRUE(ContainsInOrder(this->lines(), {"LevelOut: 2-bit  2 99  value=0", "LevelOut bits not in same subsystem=1",
                                        "LevelOut bit=120 is not an output line of this board"}));
    EXPECT_EQ(daq.digital.LevelOut({}, 0), DigitalIo::kWriteFailed);
    EXPECT_TRUE(logged("LevelOut bad # bits=0"));
    EXPECT_TRUE(library.puts().empty());
}

// From 0 a positive pulse step may start and writes 1 (0xFF). A second positive step is refused
// because the line is already at 1, while a negative step may start from 1 and writes 0 (0xFB).
TEST_F(DigitalIoTest, PulseStepsInvertTheLineOnlyFromTheRightState) {
    EXPECT_EQ(daq.digital.LevelOutBit(2, kPulseLevel, 0), 0);
    EXPECT_EQ(daq.digital.LevelOutBit(2, kPulsePositive, 1), 0);
    EXPECT_EQ(daq.digital.LevelOutBit(2, kPulsePositive, 1), DigitalIo::kWrongState);  // still running
    EXPECT_EQ(daq.digital.LevelOutBit(2, kPulseNegative, 1), 0);                        // rests at 1: may start
    EXPECT_EQ(library.putValues(), (std::vector<std::int32_t>{0xFB, 0xFF, 0xFB}));
    // This is the log of the refused positive step: the port is at 255 and the line reads
    // current=1.
    EXPECT_TRUE(ContainsInOrder(lines(), {"LevelOut bit=2  pulseType=0  startStop=1  subSystem=0  bitInSubsystem=2  "
                                  "toggle=4  Current state=255",
                                  "current=1"}));
}

TEST_F(DigitalIoTest, LevelOtherThanZeroOrOneSetsOnlyItsOwnLine) {
    const int all[] = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(daq.digital.LevelOut(all, 0), 0);
    EXPECT_EQ(daq.digital.LevelOutBit(2, kPulseLevel, 3), 0);
    EXPECT_EQ(library.putValues().back(), 0x04);
}

// After the failed write the next attempt still logs Current state=255, so the cache was not
// updated to the value that was never written.
TEST_F(DigitalIoTest, FailedWriteKeepsTheCachedState) {
    library.failures["putSingleValue"] = 9;
    EXPECT_EQ(daq.digital.LevelOutBit(1, kPulseLevel, 0), DigitalIo::kWriteFailed);
    library.failures.clear();
    const std::size_t m = mark();
    EXPECT_EQ(daq.digital.LevelOutBit(1, kPulseLevel, 0), 0);
    EXPECT_TRUE(ContainsInOrder(linesSince(m), {"LevelOut bit=1  pulseType=2  startStop=0  subSystem=0  bitInSubsystem=1  "
                                        "toggle=2  Current state=255"}));
}

TEST_F(DigitalIoTest, MissingOutputLineFailsWithoutWriting) {
    EXPECT_EQ(daq.digital.LevelOutBit(8, kPulseLevel, 1), DigitalIo::kWriteFailed);
    EXPECT_EQ(daq.digital.LevelOutBit(-1, kPulsePositive, 1), DigitalIo::kWriteFailed);
    EXPECT_TRUE(logged("LevelOut bit=8 is not an output line of this board"));
    EXPECT_TRUE(library.puts().empty());
}

// Two threads, each driving its own line of the one output port: every write must change only
// the line of the thread that made it, or one thread has undone the other's change.
TEST_F(DigitalIoTest, ChangesFromTwoThreadsNeverUndoEachOther) {
    std::vector<std::int32_t> writes;
    library.onPut = [&](DaqSubsystem, std::int32_t v) { writes.push_back(v); };  // under the port lock
    // Each call alternates between 0 and 1 on its line, and each call makes exactly one put,
    // giving 4000 writes in all.
    const auto drive = [this](int line) {
        for (int i = 0; i < 2000; ++i) daq.digital.LevelOutBit(line, kPulseLevel, i % 2);
    };
    std::thread other(drive, 5);
    drive(6);
    other.join();
    ASSERT_EQ(writes.size(), 4000u);
    // 0xFF is the cached output state of a freshly initialised DT-302.
    std::int32_t previous = 0xFF;
    for (std::int32_t w : writes) {
        const std::int32_t changed = w ^ previous;
        EXPECT_TRUE(changed == 0 || changed == 0x20 || changed == 0x40) << std::hex << previous << " -> " << w;
        previous = w;
    }
}

// ---- DigitalIn and DigitalOut through the dispatcher ---------------------------------------

class DigitalOperationsTest : public test::MessageAreaFixture, public test::DaqRig {
protected:
    // The digital handlers are attached after init, so they see the DT-302 board and its layout.
    DigitalOperationsTest() {
        init(FakeDaqLibrary::dt302());
        AttachDigitalIo(dispatcher, daq);
    }
    // Builds a request with three int32 parameters at offsets 0, 4 and 8, queues it and handles it
    // at once through onWmUser. The serial it returns identifies the reply.
    std::int32_t request(ProcessId from, std::int32_t op, std::int32_t p0 = 0, std::int32_t p4 = 0,
                         std::int32_t p8 = 0) {
        CMessage m = message(from, ProcessId::Talvane, op);
        m.setInt32At(0, p0);
        m.setInt32At(4, p4);
        m.setInt32At(8, p8);
        m.setParamCount(3);
        EXPECT_EQ(area.Enqueue(m, true), 0);
        dispatcher.onWmUser();
        return m.serial();
    }
    // Takes the first message waiting in the given process's queue, or nullopt when nothing was
    // queued.
    std::optional<CMessage> reply(ProcessId queue) {
        CMessage m;
        if (!area.DequeueFirst(toInt(queue), m)) return std::nullopt;
        return m;
    }

    // The dispatcher shares the fixture's clock, so advance() in a test can end a timed pulse.
    CommandDispatcher dispatcher{area, log, clock};
};

TEST_F(DigitalOperationsTest, DigitalInRepliesWithTheInputWord) {
    library.inputs[library.handle(ol::kDigitalInput, 1)] = 0x34;
    library.inputs[library.handle(ol::kDigitalInput, 2)] = 0x12;
    // Operation 54 is DigitalIn. The reply carries a single parameter, the input word 0x34 | 0x12
    // << 8 = 0x1234.
    const std::int32_t serial = request(ProcessId::Sifra, 54);
    const auto r = reply(ProcessId::Sifra);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->serial(), serial);
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->paramCount(), 1);
    EXPECT_EQ(r->int32At(0), 0x1234);
    EXPECT_TRUE(logged("Message to Sifra, serial " + std::to_string(serial) + " queued"));
}

TEST_F(DigitalOperationsTest, DigitalOutIsAnsweredOnlyWhenItFails) {
    struct Case {
        const char* what;
        std::int32_t bit, polarityCode, width;
        std::int32_t error;  // 0: no reply
        std::vector<std::int32_t> writes;
    };
    const Case cases[] = {
        {"level 0 (P+4 1 gives polarity 0)", 3, 1, 0, 0, {0xF7}},
        {"level 1 (P+4 2 gives polarity 1)", 3, 2, 0, 0, {0xFF}},
        {"line the board does not have", 12, 1, 0, 1, {}},
        {"negative-going pulse from rest", 2, 0, 100, 0, {0xFB}},
        {"positive-going pulse on a line at 1", 4, 1, 30, 2, {}},
        {"line the board does not have, pulse", 40, 1, 30, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting the writes made before the request lets each case check only its own writes.
        const std::size_t before = library.putValues().size();
        const std::int32_t serial = request(ProcessId::Imvex, 55, c.bit, c.polarityCode, c.width);
        EXPECT_EQ(writesSince(before), c.writes);
        const auto r = reply(ProcessId::Imvex);
        if (c.error == 0) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->serial(), serial);
        EXPECT_EQ(r->error(), c.error);
        EXPECT_EQ(r->from(), toInt(ProcessId::Talvane));
        // A failure reply comes from Talvane and echoes the requested bit as its first parameter.
        EXPECT_EQ(r->int32At(0), c.bit);
    }
    advance(100ms);  // the negative-going pulse ends
    EXPECT_EQ(library.putValues().back(), 0xFF);
}

}  // namespace
}  // namespace talvane
