// The simulated board library as the station's board code sees it: what each board kind
// reports, the statuses of refused calls, analog codes, counter/timer reach, injected faults.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim_board_fixture.h"

namespace talvane {
namespace {

using test::SimBoardFixture;
using Subsystems = std::vector<std::pair<int, int>>;

// Everything one board reports. Ranges are kept as (max, min) pairs, in the order the enumeration
// callback gives them.
struct Inventory {
    std::string board, driver;
    Subsystems subsystems;
    std::vector<std::pair<double, double>> ranges;  // analog input
    std::vector<double> gains;
    int aiChannels = 0;
    int binary = 0;
    double ctClock = 0.0;
};

// The board callback returns true, meaning "keep going", only while initBoard fails, so
// enumeration stops at the first board that opens. Each subsystem is recorded and given a handle.
// Analog inputs also add their channel count, encoding, ranges and gains, and counter/timer 0 adds
// its clock frequency.
Inventory inventoryOf(DaqLibrary& daq) {
    Inventory inv;
    DaqDevice device = 0;
    EXPECT_EQ(daq.enumBoards([&](const std::string& b, const std::string& d) {
                  inv.board = b;
                  inv.driver = d;
                  return daq.initBoard(b, device) != ol::kSuccess;
              }),
              ol::kSuccess);
    daq.enumSubsystems(device, [&](const std::string&, int type, int element) {
        inv.subsystems.emplace_back(type, element);
        DaqSubsystem ss = 0;
        EXPECT_EQ(daq.getDASS(device, type, element, ss), ol::kSuccess);
        if (type == ol::kAnalogInput) {
            daq.getSSCaps(ss, ol::kCapChannels, inv.aiChannels);
            daq.getSSCaps(ss, ol::kCapBinaryEncoding, inv.binary);
            daq.enumSSCaps(ss, ol::kCapRanges, [&](int, double max, double min) {
                inv.ranges.emplace_back(max, min);
                return true;
            });
            daq.enumSSCaps(ss, ol::kCapGains, [&](int, double gain, double) {
                inv.gains.push_back(gain);
                return true;
            });
        }
        if (type == ol::kCounterTimer && element == 0) daq.getClockFrequency(ss, inv.ctClock);
        return true;
    });
    return inv;
}

// The DT302 reports 16 analog channels with binary encoding, two ranges and a 4 MHz counter clock.
// The DT9812 reports 8 channels with two's complement encoding, one range and 12 MHz.
TEST(SimDaqLibrary, BoardsReportTheirInventories) {
    const Subsystems dt302 = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2},
                              {5, 0}, {5, 1}, {5, 2}, {5, 3}};
    const Subsystems dt9812 = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}};
    struct Case {
        SimBoardKind kind;
        Inventory want;
    } cases[] = {
        {SimBoardKind::DT302,
         {"DT302(00)", "DT302", dt302, {{10, -10}, {10, 0}}, {1, 2, 4, 8}, 16, 1, 4000000.0}},
        {SimBoardKind::DT9812, {"DT9812(00)", "DT9812", dt9812, {{10, -10}}, {1, 2, 4, 8}, 8, 0, 12000000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.board);
        ManualClock clock;
        SimulationSettings settings;
        settings.board = c.kind;
        // Each case gets its own clock and station, so the two boards share no state.
        auto station = makeSimulatedStation(settings, ControlParameters{}, clock);
        const Inventory got = inventoryOf(station->daq());
        EXPECT_EQ(got.board, c.want.board);
        EXPECT_EQ(got.driver, c.want.driver);
        EXPECT_EQ(got.subsystems, c.want.subsystems);
        EXPECT_EQ(got.ranges, c.want.ranges);
        EXPECT_EQ(got.gains, c.want.gains);
        EXPECT_EQ(got.aiChannels, c.want.aiChannels);
        EXPECT_EQ(got.binary, c.want.binary);
        EXPECT_EQ(got.ctClock, c.want.ctClock);
    }
}

// With no board, enumeration fails without calling the callback, and initBoard leaves the device
// at 0. Every call on device 0 or handle 0 is then refused and leaves its outputs as they were,
// while the library version, which needs no board, still answers. Error text stays within 80
// characters, even for a status the library does not know.
TEST(SimDaqLibrary, NoBoardIsFoundAndEveryHandleCallFails) {
    ManualClock clock;
    SimulationSettings settings;
    settings.board = SimBoardKind::None;
    auto station = makeSimulatedStation(settings, ControlParameters{}, clock);
    DaqLibrary& daq = station->daq();
    bool called = false;
    EXPECT_EQ(daq.enumBoards([&](const std::string&, const std::string&) { return called = true; }), simdaq::kNoBoard);
    EXPECT_FALSE(called);
    DaqDevice device = 0;
    EXPECT_EQ(daq.initBoard("DT302(00)", device), simdaq::kNoBoard);
    EXPECT_EQ(device, 0u);
    std::string text = "[unknown]";
    EXPECT_EQ(daq.getDriverVersion(device, text), simdaq::kBadDevice);
    EXPECT_EQ(text, "[unknown]");
    EXPECT_EQ(daq.getVersion(text), ol::kSuccess);  // the library itself is installed
    EXPECT_FALSE(text.empty());
    std::int32_t value = 0;
    EXPECT_EQ(daq.getSingleValue(0, 0, 1.0, value), simdaq::kBadSubsystem);
    EXPECT_EQ(daq.startCT(0), simdaq::kBadSubsystem);
    EXPECT_EQ(daq.errorText(simdaq::kNoBoard), "No Data Translation board installed");
    EXPECT_LE(daq.errorText(12345).size(), 80u);
}

// Each refusal has a status of its own, so callers can tell the causes apart.
TEST(SimDaqLibrary, RefusedCallsGiveTheirOwnStatus) {
    SimBoardFixture f;
    f.open();
    DaqLibrary& daq = f.daq();
    const DaqSubsystem ai = f.handle(ol::kAnalogInput, 0);
    const DaqSubsystem ct = f.handle(ol::kCounterTimer, 0);
    std::int32_t v = 0;
    double d = 0.0;
    int n = 0;
    std::string text;
    struct Case {
        const char* what;
        std::function<DaqStatus()> call;
        DaqStatus status;
    } cases[] = {
        {"unknown subsystem handle", [&] { return daq.getSingleValue(0xDEAD, 0, 1.0, v); }, simdaq::kBadSubsystem},
        {"unknown device", [&] { return daq.getDriverVersion(f.device + 1, text); }, simdaq::kBadDevice},
        {"element the board lacks", [&] { DaqSubsystem s; return daq.getDASS(f.device, ol::kCounterTimer, 4, s); },
         simdaq::kNoSuchSubsystem},
        {"board name unknown", [&] { DaqDevice dev; return daq.initBoard("DT9999(00)", dev); }, simdaq::kBadBoardName},
        {"analog read before config", [&] { return daq.getSingleValue(ai, 0, 1.0, v); }, simdaq::kNotConfigured},
        {"analog channel 16", [&] { daq.config(ai); return daq.getSingleValue(ai, 16, 1.0, v); }, simdaq::kBadChannel},
        {"differential channel 8",
         [&] {
             daq.setChannelType(ai, ol::kChannelDifferential);
             daq.config(ai);
             const DaqStatus st = daq.getSingleValue(ai, 8, 1.0, v);
             daq.setChannelType(ai, ol::kChannelSingleEnded);
             daq.config(ai);
             return st;
         },
         simdaq::kBadChannel},
        {"gain 3", [&] { return daq.getSingleValue(ai, 0, 3.0, v); }, simdaq::kBadGain},
        {"range +-5 V", [&] { return daq.setRange(ai, 5.0, -5.0); }, simdaq::kBadRange},
        {"filter channel 16", [&] { return daq.getFilterCutoff(ai, 16, d); }, simdaq::kBadChannel},
        {"unknown capability", [&] { return daq.getSSCaps(ai, 999, n); }, simdaq::kBadCapability},
        {"digital port channel 1", [&] { return daq.getSingleValue(f.handle(2, 1), 1, 1.0, v); }, simdaq::kBadChannel},
        {"write to an input port", [&] { return daq.putSingleValue(f.handle(2, 1), 0, 1.0, 0); }, simdaq::kNotSupported},
        {"write to a port configured as input",
         [&] {
             // Configuring a port's input or output subsystem sets its direction, and the last one
             // configured wins. After both calls port 1 is an input, so writing through out1 gives
             // kPortIsInput.
             const DaqSubsystem out1 = f.handle(ol::kDigitalOutput, 1);
             daq.config(out1);                            // port 1 becomes an output...
             daq.config(f.handle(ol::kDigitalInput, 1));  // ...and back to an input
             return daq.putSingleValue(out1, 0, 1.0, 0);
         },
         simdaq::kPortIsInput},
        {"pulse type 99", [&] { return daq.setPulseType(ct, 99); }, simdaq::kBadSetting},
        {"pulse width 0 %", [&] { return daq.setPulseWidth(ct, 0.0); }, simdaq::kBadSetting},
        {"clock above half the base", [&] { return daq.setClockFrequency(ct, 2000001.0); }, simdaq::kBadSetting},
        {"start before config", [&] { return daq.startCT(ct); }, simdaq::kNotConfigured},
        {"counter setting on analog input", [&] { return daq.setCTMode(ai, ol::kModeRateGeneration); },
         simdaq::kNotSupported},
    };
    // The cases run in order on one board. The read before config must come before the channel-16
    // case, which configures ai. The differential case puts back single-ended and reconfigures, so
    // the later analog cases see ai as before.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.status) << c.what;

    // After terminate every handle of the board is gone.
    EXPECT_EQ(daq.terminateBoard(f.device), ol::kSuccess);
    // terminateBoard invalidates every handle of the board, and a second terminate no longer finds
    // the device.
    EXPECT_EQ(daq.getSingleValue(f.handle(2, 1), 0, 1.0, v), simdaq::kBadSubsystem);
    EXPECT_EQ(daq.terminateBoard(f.device), simdaq::kBadDevice);
}

// Binary codes count up from the range minimum as (v - min) / (max - min) × 4096. For example, 0 V
// in ±10 V gives 2048, and 1 V at gain 8 is 8 V in 0..10 V, giving 3276.8, which rounds to 3277.
// Out-of-range values clip to 0 or 4095. Two's complement codes are v / 20 × 4096, held in 16
// bits: -20/4096 V gives -1, shown as 65535, and -12.5 V clips to -2048, shown as 0xF800.
TEST(SimDaqLibrary, AnalogCodesFollowRangeGainAndEncoding) {
    struct Case {
        SimBoardKind board;
        double volts, max, min, gain;
        std::int32_t code;
    } cases[] = {
        {SimBoardKind::DT302, 0.0, 10, -10, 1, 2048},        // binary counts from the minimum
        {SimBoardKind::DT302, 1.0, 10, 0, 8, 3277},          // 8 V at the converter
        {SimBoardKind::DT302, 12.5, 10, -10, 1, 4095},       // beyond the range: full scale
        {SimBoardKind::DT302, -12.5, 10, -10, 1, 0},
        {SimBoardKind::DT9812, -20.0 / 4096, 10, -10, 1, 65535},  // two's complement -1
        {SimBoardKind::DT9812, 5.0, 10, -10, 1, 1024},
        {SimBoardKind::DT9812, -12.5, 10, -10, 1, 0xF800},   // -2048
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        SimBoardFixture f;
        f.settings.board = c.board;
        // Only channel 5 is given the case's voltage, and channel 5 is the one read.
        f.settings.channelVolts[5] = c.volts;
        f.open();
        const DaqSubsystem ai = f.handle(ol::kAnalogInput, 0);
        ASSERT_EQ(f.daq().setRange(ai, c.max, c.min), ol::kSuccess);
        ASSERT_EQ(f.daq().config(ai), ol::kSuccess);
        std::int32_t code = -1;
        ASSERT_EQ(f.daq().getSingleValue(ai, 5, c.gain, code), ol::kSuccess);
        EXPECT_EQ(code, c.code);
    }
}

// One counter divides 4 MHz by at most 65536, which reaches down to about 61 Hz. 100 Hz is
// therefore reachable alone, while 50 Hz is accepted by setClockFrequency but refused by config
// until cascade mode joins two counters.
TEST(SimDaqLibrary, CounterRateNeedsTheCascadeBelowTheSingleCounterReach) {
    SimBoardFixture f;
    f.open();
    DaqLibrary& daq = f.daq();
    const DaqSubsystem ct = f.handle(ol::kCounterTimer, 0);
    ASSERT_EQ(daq.setClockSource(ct, ol::kClockInternal), ol::kSuccess);
    ASSERT_EQ(daq.setClockFrequency(ct, 100.0), ol::kSuccess);
    ASSERT_EQ(daq.setPulseWidth(ct, 5.0), ol::kSuccess);
    ASSERT_EQ(daq.config(ct), ol::kSuccess);
    double hz = 0.0, percent = 0.0;
    EXPECT_EQ(daq.getClockFrequency(ct, hz), ol::kSuccess);
    EXPECT_EQ(hz, 100.0);
    EXPECT_EQ(daq.getPulseWidth(ct, percent), ol::kSuccess);
    EXPECT_EQ(percent, 5.0);

    // 50 Hz is below 4 MHz / 65536: one counter cannot divide that far.
    ASSERT_EQ(daq.setClockFrequency(ct, 50.0), ol::kSuccess);
    EXPECT_EQ(daq.config(ct), simdaq::kBadSetting);
    ASSERT_EQ(daq.setCascadeMode(ct, ol::kCascadeOn), ol::kSuccess);
    EXPECT_EQ(daq.config(ct), ol::kSuccess);
    EXPECT_EQ(daq.getClockFrequency(ct, hz), ol::kSuccess);
    EXPECT_EQ(hz, 50.0);
}

// The first fault fails getSingleValue on digital input 1 with status 77 twice. The second fails
// startCT on counter/timer 3 with status 78, with no count, so it never runs out. Other subsystems
// are untouched: input 2 reads normally between the two failures, and the third read of input 1
// succeeds.
TEST(SimDaqLibrary, InjectedFaultFailsTheNamedCallOnItsTargetOnly) {
    SimBoardFixture f;
    std::vector<std::string> errors;
    parseSimulationText("fault call getSingleValue status 77 subsystem din 1 times 2\n"
                        "fault call startCT status 78 subsystem ct 3\n",
                        f.settings, errors);
    ASSERT_TRUE(errors.empty());
    f.open();
    DaqLibrary& daq = f.daq();
    std::int32_t v = 0;
    const DaqSubsystem din1 = f.handle(ol::kDigitalInput, 1);
    EXPECT_EQ(daq.getSingleValue(din1, 0, 1.0, v), 77);
    EXPECT_EQ(daq.getSingleValue(f.handle(ol::kDigitalInput, 2), 0, 1.0, v), ol::kSuccess);
    EXPECT_EQ(daq.getSingleValue(din1, 0, 1.0, v), 77);
    EXPECT_EQ(daq.getSingleValue(din1, 0, 1.0, v), ol::kSuccess);  // used up

    // Counter/timer 2 shows that the startCT fault hits only the named element.
    for (int ct = 2; ct <= 3; ++ct) {
        const DaqSubsystem h = f.handle(ol::kCounterTimer, ct);
        ASSERT_EQ(daq.config(h), ol::kSuccess);
        EXPECT_EQ(daq.startCT(h), ct == 3 ? 78 : ol::kSuccess);
        EXPECT_EQ(daq.startCT(h), ct == 3 ? 78 : ol::kSuccess);  // every time
    }
}

// A failed enumeration returns the injected status without calling the callback, just as a station
// without a board does.
TEST(SimDaqLibrary, InjectedEnumerationFailureLooksLikeNoBoard) {
    ManualClock clock;
    SimulationSettings settings;
    std::vector<std::string> errors;
    parseSimulationText("fault call enumBoards status 99", settings, errors);
    auto station = makeSimulatedStation(settings, ControlParameters{}, clock);
    bool called = false;
    EXPECT_EQ(station->daq().enumBoards([&](const std::string&, const std::string&) { return called = true; }), 99);
    EXPECT_FALSE(called);
}

// Each port write is recorded with the manual clock's time, so advancing 0.25 s puts the two
// writes 250 ms apart. Once more than kEventHistory writes are made, the record stays at
// kEventHistory entries.
TEST(SimDaqLibrary, PortWritesAreRecordedWithTheirTimes) {
    SimBoardFixture f;
    f.open();
    f.writeOutputs(0xFE);
    f.advance(0.25);
    f.writeOutputs(0xFF);
    const auto events = f.board().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, BoardEvent::Kind::PortWrite);
    EXPECT_EQ(events[0].value, 0xFE);
    EXPECT_EQ(events[1].at - events[0].at, std::chrono::milliseconds(250));
    for (std::size_t i = 0; i < SimulatedDaqLibrary::kEventHistory + 10; ++i) f.writeOutputs(0xFF);
    EXPECT_EQ(f.board().events().size(), SimulatedDaqLibrary::kEventHistory);
}

}  // namespace
}  // namespace talvane
