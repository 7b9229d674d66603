// The apparatus behind the simulated board, seen through the board library on the manual
// clock: mechanisms moved by their drive lines and confirmed on their inputs, the
// pulse-driven head turned by counter/timer trains and read back by its potentiometers, the
// sensors, and the faults of the simulation file.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "sim_board_fixture.h"

namespace talvane {
namespace {

using test::SimBoardFixture;

// Output lines 1-5 drive the changer, extender and scene selector; inputs 0-5 confirm them
// (within the 8 input lines of a DT-9812).
ControlParameters quenarWiring() {
    ControlParameters p;
    p.apparatusType = 1;
    p.PHType = 2;
    p.FilterType = 2;
    p.DOut_Filt630 = 1, p.PWidth_Filt630 = 200, p.DIn_Filt630 = 0, p.DIn_Filt630_Value = 1;
    p.DOut_Filt732 = 2, p.PWidth_Filt732 = 200, p.DIn_Filt732 = 1, p.DIn_Filt732_Value = 1;
    p.DOut_OPX = 3, p.PWidth_OPX = 0, p.Level_OPXin = 1, p.Level_OPXout = 0;
    p.DIn_OPXin = 2, p.DIn_OPXin_Value = 1, p.DIn_OPXout = 3, p.DIn_OPXout_Value = 1;
    p.DOut_ScLaser = 4, p.PWidth_ScLaser = 250, p.DIn_ScLaser = 4, p.DIn_ScLaser_Value = 1;
    // Only the lowest bit of a _Value counts: 2 means "in place reads 0".
    p.DOut_ScSky = 5, p.PWidth_ScSky = 250, p.DIn_ScSky = 5, p.DIn_ScSky_Value = 2;
    return p;
}

void applyLine(SimulationSettings& s, const std::string& line) {
    std::vector<std::string> errors;
    parseSimulationText(line, s, errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
}

TEST(SimStation, MechanismShowsItsInPlaceLevelAfterItsTravelTime) {
    struct Case {
        const char* what;
        SimBoardKind board;
        const char* line;
        std::optional<double> arrival;  // seconds after the leading edge; none: never
    } cases[] = {
        {"DT-302", SimBoardKind::DT302, "", 2.0},
        {"DT-9812", SimBoardKind::DT9812, "", 2.0},
        {"slow", SimBoardKind::DT302, "fault scene slow 3", 6.0},
        {"stuck", SimBoardKind::DT302, "fault scene stuck", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBoardFixture f;
        f.params = quenarWiring();
        f.settings.board = c.board;
        f.settings.scene.travelSeconds = 2.0;
        applyLine(f.settings, c.line);
        f.open();
        EXPECT_EQ(f.input(4), 0);  // laser not in place
        EXPECT_EQ(f.input(5), 0);  // sky in place (in-place level 0)

        // A 250 ms positive-going pulse on the laser line; it cannot start from the
        // power-up level 1, so the line is set to 0 first.
        f.setOutput(4, 0);
        f.setOutput(4, 1);
        f.advance(0.25);
        f.setOutput(4, 0);
        if (c.arrival) {
            f.advance(*c.arrival - 0.25 - 0.001);
            EXPECT_EQ(f.input(4), 0);
            EXPECT_EQ(f.input(5), 1);  // left the sky, not yet at the laser
            f.advance(0.001);
            EXPECT_EQ(f.input(4), 1);
            EXPECT_EQ(f.board().mechanismPosition(SimMechanismId::Scene), "laser");
        } else {
            f.advance(100.0);
            EXPECT_EQ(f.input(4), 0);
            EXPECT_EQ(f.input(5), 0);
        }
    }
}

TEST(SimStation, DriveFollowsPolarityLevelAndToggle) {
    struct Step {
        int line, level;
        double thenWait;
        const char* position;  // "" while travelling
    };
    struct Case {
        const char* what;
        void (*wire)(ControlParameters&);
        SimMechanismId mechanism;
        std::vector<Step> steps;
    } cases[] = {
        {"negative-going pulse moves on its leading edge",
         [](ControlParameters& p) { p.PPol_ScLaser = Polarity::Lo; },
         SimMechanismId::Scene,
         {{4, 0, 0.25, ""}, {4, 1, 10.0, "laser"}}},
        {"trailing edge of a positive-going pulse does not move it", [](ControlParameters&) {},
         SimMechanismId::Scene,
         {{4, 0, 10.0, "sky"}}},
        {"extender follows the level of its line", [](ControlParameters&) {},
         SimMechanismId::Extender,
         {{3, 0, 10.0, "out"}, {3, 1, 0.1, ""}, {3, 1, 10.0, "in"}}},
        {"one pulse for both directions toggles the extender",
         [](ControlParameters& p) { p.PWidth_OPX = 100; },
         SimMechanismId::Extender,
         {{3, 0, 10.0, "in"}, {3, 1, 0.1, ""}, {3, 0, 10.0, "out"}, {3, 1, 0.1, ""}, {3, 0, 10.0, "in"}}},
        {"two-position changer", [](ControlParameters&) {},
         SimMechanismId::Filter,
         {{2, 0, 0.0, "630"}, {2, 1, 0.2, ""}, {2, 0, 10.0, "732"}, {1, 0, 0.0, "732"}, {1, 1, 10.0, "630"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBoardFixture f;
        f.params = quenarWiring();
        c.wire(f.params);
        f.open();
        for (const Step& s : c.steps) {
            f.setOutput(s.line, s.level);
            f.advance(s.thenWait);
            EXPECT_EQ(f.board().mechanismPosition(c.mechanism), s.position) << "line " << s.line << " to " << s.level;
        }
    }
}

TEST(SimStation, ThreePositionChangerFollowsItsSelectionLines) {
    SimBoardFixture f;
    f.params.apparatusType = 2;
    f.params.PHType = 2;
    f.params.FilterType = 3;
    f.params.DOut_FiltChoice0 = 0, f.params.DOut_FiltChoice1 = 1;
    f.params.DVal_Filt557 = 0, f.params.DVal_Filt630 = 1, f.params.DVal_Filt0 = 10;  // levels 0, 1, 2
    f.params.DIn_Filt557 = 0, f.params.DIn_Filt630 = 1, f.params.DIn_Filt0 = 2, f.params.DIn_FiltMount = 3;
    f.params.DIn_Filt557_Value = f.params.DIn_Filt630_Value = f.params.DIn_Filt0_Value = 1;
    f.settings.filter.travelSeconds = 3.0;
    f.open();
    const auto inputs = [&] { return std::vector<int>{f.input(0), f.input(1), f.input(2)}; };
    EXPECT_EQ(inputs(), (std::vector<int>{0, 1, 0}));  // starts at 630
    EXPECT_EQ(f.input(3), 1);                          // mounted

    struct Step {
        std::uint8_t port;  // the two selection lines in bits 0 and 1
        std::vector<int> during, after;
    } steps[] = {
        {0xFE, {0, 0, 0}, {0, 0, 1}},  // level 2: open
        {0xFC, {0, 0, 0}, {1, 0, 0}},  // level 0: 557
        {0xFD, {0, 0, 0}, {0, 1, 0}},  // level 1: 630
        {0xFF, {0, 0, 0}, {0, 0, 0}},  // level 3: no position has it
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.port));
        f.writeOutputs(s.port);
        f.advance(2.9);
        EXPECT_EQ(inputs(), s.during);
        f.advance(100.0);
        EXPECT_EQ(inputs(), s.after);
    }

    SimBoardFixture unmounted;
    unmounted.params = f.params;
    unmounted.settings.filterMounted = false;
    unmounted.open();
    EXPECT_EQ(unmounted.input(3), 0);
}

// Halden head: 100 pulses per degree on both axes; azimuth 0-10 V is 0-360 degrees
// (plus on counter/timer 0, minus on 1), zenith 0-10 V is -90..+90 (2 and 3).
ControlParameters haldenWiring() {
    ControlParameters p;
    p.apparatusType = 2;
    p.PHType = 0;
    p.AInChan_PHAz = 0, p.AInConvA_PHAz = 36.0, p.AInConvB_PHAz = 0.0;
    p.AInRangeMin_PHAz = 0.0, p.AInRangeMax_PHAz = 10.0;
    p.StepsDeg_PHAz = 100, p.CTPlus_PHAz = 0, p.CTMinus_PHAz = 1;
    p.AInChan_PHZe = 1, p.AInConvA_PHZe = 18.0, p.AInConvB_PHZe = -90.0;
    p.AInRangeMin_PHZe = 0.0, p.AInRangeMax_PHZe = 10.0;
    p.StepsDeg_PHZe = 100, p.CTPlus_PHZe = 2, p.CTMinus_PHZe = 3;
    return p;
}

void runTrain(SimBoardFixture& f, int ct, double hz, double seconds) {
    const DaqSubsystem h = f.handle(ol::kCounterTimer, ct);
    ASSERT_EQ(f.daq().setCTMode(h, ol::kModeRateGeneration), ol::kSuccess);
    ASSERT_EQ(f.daq().setClockSource(h, ol::kClockInternal), ol::kSuccess);
    ASSERT_EQ(f.daq().setClockFrequency(h, hz), ol::kSuccess);
    ASSERT_EQ(f.daq().config(h), ol::kSuccess);
    ASSERT_EQ(f.daq().startCT(h), ol::kSuccess);
    f.advance(seconds);
    ASSERT_EQ(f.daq().stopCT(h), ol::kSuccess);
}

TEST(SimStation, CounterTrainsTurnTheHeadAndThePotentiometerReadsTheAngle) {
    struct Case {
        const char* line;
        double azAfterPlus;  // 200 pulses towards larger angles from 90 degrees
        double azAfterMinus;  // then 500 pulses back
    } cases[] = {
        {"", 92.0, 87.0},
        {"fault head az stalled", 90.0, 90.0},
        {"head az max-rate 500", 92.0, 92.0},  // follows 100 Hz, loses the 1000 Hz train
        {"head az limits 0 91", 91.0, 86.0},   // stops at its end stop
    };
    const double step = 36.0 * 10.0 / 4096;  // one converter code in degrees
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SimBoardFixture f;
        f.params = haldenWiring();
        f.settings.az.startDegrees = 90.0;
        applyLine(f.settings, c.line);
        f.open();
        runTrain(f, 0, 100.0, 2.0);
        EXPECT_EQ(f.board().counterPulses(0), 200);
        EXPECT_DOUBLE_EQ(*f.board().headAngle(SimAxis::Az), c.azAfterPlus);
        EXPECT_NEAR(f.volts(0, 0.0, 10.0) * 36.0, c.azAfterPlus, step);
        runTrain(f, 1, 1000.0, 0.5);
        EXPECT_DOUBLE_EQ(*f.board().headAngle(SimAxis::Az), c.azAfterMinus);
        EXPECT_NEAR(f.volts(0, 0.0, 10.0) * 36.0, c.azAfterMinus, step);
        EXPECT_DOUBLE_EQ(*f.board().headAngle(SimAxis::Ze), 0.0);  // middle of its span
    }
}

TEST(SimStation, HeadStopsAtThePotentiometersEndAndZenithTurnsOnItsOwnCounters) {
    SimBoardFixture f;
    f.params = haldenWiring();
    f.open();
    runTrain(f, 3, 2000.0, 10.0);  // 200 degrees towards smaller zenith angles
    EXPECT_DOUBLE_EQ(*f.board().headAngle(SimAxis::Ze), -90.0);
    EXPECT_NEAR(f.volts(1, 0.0, 10.0) * 18.0 - 90.0, -90.0, 18.0 * 10.0 / 4096);
    EXPECT_DOUBLE_EQ(*f.board().headAngle(SimAxis::Az), 180.0);
}

TEST(SimStation, SensorsAndFaultsOnTheAnalogChannels) {
    struct Case {
        const char* line;
        int channel;
        double volts;
    } cases[] = {
        {"sensor temperature value 12.5", 3, 5.25},  // (12.5 + 40) / 10
        {"", 3, simdefault::kTemperatureVolts},
        {"", 2, simdefault::kPressureVolts},
        {"sensor aux 2 volts 1.5", 4, 1.5},
        {"", 9, 0.0},                                // nothing wired
        {"fault analog 3 volts 12.5", 3, 10.0 - 20.0 / 4096},  // saturates at full scale
        {"sensor channel 0 volts -2", 0, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SimBoardFixture f;
        f.params.PHType = 2;
        f.params.AInChan_Temp = 3, f.params.AInConvA_Temp = 10.0, f.params.AInConvB_Temp = -40.0;
        f.params.AInChan_Press = 2, f.params.AInConvA_Press = 20.0, f.params.AInConvB_Press = 800.0;
        f.params.AInChan_Aux[2] = 4;
        applyLine(f.settings, c.line);
        f.open();
        EXPECT_NEAR(f.volts(c.channel, -10.0, 10.0), c.volts, 20.0 / 4096 / 2 + 1e-12);
    }
}

TEST(SimStation, StuckInputReadsItsLevelWhateverTheMechanismDoes) {
    SimBoardFixture f;
    f.params = quenarWiring();
    applyLine(f.settings, "fault input 4 stuck 1\nfault input 0 stuck 0\nfault input 9 stuck 1");
    f.open();
    EXPECT_EQ(f.input(4), 1);  // the scene selector is at the sky
    EXPECT_EQ(f.input(0), 0);  // the changer is at 630
    EXPECT_EQ(f.input(9), 1);  // DT-302: bit 1 of the third port
    EXPECT_EQ(f.input(10), 0);
    EXPECT_EQ(f.board().mechanismPosition(SimMechanismId::Filter), "630");
}

}  // namespace
}  // namespace talvane
