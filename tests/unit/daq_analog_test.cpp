// Analog voltage sampling: the range and gain chosen for a request, the subsystem set-up, both
// encodings, rejected requests and the board that is not there.

#include "daq/analog_input.h"

#include <gtest/gtest.h>

#include "daq_fixture.h"

namespace talvane {
namespace {

using test::FakeDaqLibrary;
using test::FakeSubsystem;
using test::ContainsInOrder;

constexpr double kUntouched = 123.0;

// Each test starts from a rig set up as a DT-302 board, whose analog input element 0 is the only
// A/D subsystem, so the library's single analog setup reflects the latest GetVoltage call.
class AnalogTest : public ::testing::Test, public test::DaqRig {
protected:
    AnalogTest() { init(FakeDaqLibrary::dt302()); }  // ranges -10..10 and 0..10; gains 1, 2, 4, 8
    // Handle of A/D element 0, used to read back the setup that the last GetVoltage applied to
    // that subsystem.
    DaqSubsystem ad() const { return library.handle(ol::kAnalogInput, 0); }
};

// A range scaled down by a gain must still contain the request: -3..1 fits -10..10 at gain 2
// (-5..5) but not at gain 4 (-2.5..2.5), and 0..10 is ruled out because it has no negative part.
TEST_F(AnalogTest, BestFittingRangeAndGainIsChosen) {
    struct Case {
        double minimum, maximum;
        std::string chosen;
        double setMinimum, gain;
    };
    // Both ranges of this board top out at 10, so every case expects a set maximum of 10 and only
    // the minimum and the gain differ.
    const Case cases[] = {
        // 0..10 at gain 1 has margin 0, beating -10..10 at gain 8; gains 2-8 of 0..10 only tie.
        {0.0, 1.2, "Calc range=0.000000e+00 - 1.000000e+01  Gain=1.000000e+00", 0.0, 1.0},
        {-10.0, 10.0, "Calc range=-1.000000e+01 - 1.000000e+01  Gain=1.000000e+00", -10.0, 1.0},
        {-1.0, 1.0, "Calc range=-1.000000e+01 - 1.000000e+01  Gain=8.000000e+00", -10.0, 8.0},
        {-3.0, 1.0, "Calc range=-1.000000e+01 - 1.000000e+01  Gain=2.000000e+00", -10.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        double volts = 0.0;
        // The mark makes logged() search only the lines from this case, so an earlier case's "Calc
        // range" line cannot satisfy a later one.
        const std::size_t m = mark();
        EXPECT_EQ(daq.analog.GetVoltage(5, 0, c.minimum, c.maximum, 0.0, volts), 0);
        EXPECT_TRUE(logged(c.chosen, m));
        // The setup is read after each call, so it holds the range, gain and channel chosen for
        // this case alone.
        const test::FakeAnalogSetup setup = library.analog(ad());
        EXPECT_EQ(setup.minimum, c.setMinimum);
        EXPECT_EQ(setup.maximum, 10.0);
        EXPECT_EQ(setup.readGain, c.gain);
        EXPECT_EQ(setup.readChannel, 5);
    }
}

TEST_F(AnalogTest, SubsystemIsConfiguredForEachSample) {
    double volts = 0.0;
    // On the binary -10..10 range code 2048 is mid-scale, so the expected voltage below is 0.
    library.analogCode = 2048;
    // Configuration 2 is logged as Type=P and sets the single-ended channel type, while
    // configuration 1 at the end of the test gives differential.
    ASSERT_EQ(daq.analog.GetVoltage(3, 2, -10, 10, 25.0, volts), 0);
    const test::FakeAnalogSetup setup = library.analog(ad());
    EXPECT_EQ(setup.flow, ol::kDataFlowSingleValue);
    EXPECT_EQ(setup.channelType, ol::kChannelSingleEnded);  // pseudo-differential
    EXPECT_EQ(setup.encoding, ol::kEncodingBinary);
    // The cutoff filter is set on channel 0 even though channel 3 is sampled.
    EXPECT_EQ(setup.cutoffChannel, 0);
    EXPECT_EQ(setup.cutoff, 25.0);
    // The steps run in a fixed order: parameter check, range choice, data flow, channel type,
    // encoding, range, filter, configure, then read-back of range and filter, and only then the
    // sample and its conversion.
    EXPECT_TRUE(ContainsInOrder(lines(), {
                                     "GetVoltage: Channel=3 Type=P Range=-1.000000e+01 - 1.000000e+01 Cutoff filter "
                                     "freq=2.500000e+01",
                                     "Parameters OK",
                                     "Calc range=-1.000000e+01 - 1.000000e+01  Gain=1.000000e+00",
                                     "Set A/D data flow result=0",
                                     "Set A/D channel type result=0",
                                     "Set A/D encoding result=0",
                                     "Set A/D range -1.000000e+01 - 1.000000e+01  result=0",
                                     "Set channel filter=2.500000e+01  result=0",
                                     "Config A/D  Result=0",
                                     "Get A/D range: -1.000000e+01 - 1.000000e+01  result=0",
                                     "Get A/D filter: 2.500000e+01  result=0",
                                     "Get A/D value=2048  result=0",
                                     "Get analog voltage Code=2048 (bin)  Voltage=0.000000e+00 Result=0",
                                 }));
    ASSERT_EQ(daq.analog.GetVoltage(3, 1, -10, 10, 0.0, volts), 0);
    EXPECT_EQ(library.analog(ad()).channelType, ol::kChannelDifferential);
}

TEST_F(AnalogTest, CodesConvertInBothEncodings) {
    struct Case {
        bool binary;
        std::int32_t code;
        double minimum, maximum;
        double volts;
        std::string line;
    };
    // One code step when 4096 codes span the 20 V of -10..10: about 4.882812e-03 V, as the
    // two's-complement -1 case logs.
    const double step = 20.0 / 4096.0;
    // The 0..1.2 request selects 0..10 at gain 1, so 4095 gives 4095 × 10 / 4096; the -1..1
    // request selects -10..10 at gain 8, so -2048 gives -2048 × step / 8 = -1.25.
    const Case cases[] = {
        {true, 2048, -10, 10, 0.0, "Get analog voltage Code=2048 (bin)  Voltage=0.000000e+00 Result=0"},
        {true, 4095, -10, 10, 10.0 - step, "Get analog voltage Code=4095 (bin)  Voltage=9.995117e+00 Result=0"},
        {true, 4095, 0, 1.2, (4095 * 10.0 / 4096), "Get analog voltage Code=4095 (bin)  Voltage=9.997559e+00 Result=0"},
        {false, 65535, -10, 10, -step, "Get analog voltage Code=-1 (2s' comp)  Voltage=-4.882812e-03 Result=0"},
        {false, -2048, -1, 1, -10.0 / 8, "Get analog voltage Code=-2048 (2s' comp)  Voltage=-1.250000e+00 Result=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh rig per case, because the encoding belongs to the subsystem inventory handed to
        // init.
        FakeSubsystem subsystem = FakeDaqLibrary::analogIn(0);
        subsystem.binaryEncoding = c.binary;
        test::DaqRig rig;
        // 65535 is logged as Code=-1, so in two's complement the value read from the library is
        // taken as signed.
        rig.library.analogCode = c.code;
        rig.init({subsystem});
        double volts = 0.0;
        ASSERT_EQ(rig.daq.analog.GetVoltage(0, 0, c.minimum, c.maximum, 0.0, volts), 0);
        EXPECT_DOUBLE_EQ(volts, c.volts);
        EXPECT_TRUE(rig.logged(c.line));
        // The encoding written to the subsystem follows the one the board reported, not the
        // voltage range requested.
        EXPECT_EQ(rig.library.analog(rig.library.handle(ol::kAnalogInput, 0)).encoding,
                  c.binary ? ol::kEncodingBinary : ol::kEncodingTwosComplement);
    }
}

// Results: 1 for a channel outside 0..15, 2 for a limit outside -10..10, 3 when the minimum is not
// below the maximum, 4 for a negative cutoff, and 5 for configuration 3, which is logged as
// Type=?.
TEST_F(AnalogTest, RejectedRequestsSampleNothing) {
    struct Case {
        int channel, configuration;
        double minimum, maximum, cutoff;
        int result;
        std::string first;
    };
    const Case cases[] = {
        {16, 0, 0, 5, 0, 1, "GetVoltage: Channel=16 Type=S Range=0.000000e+00 - 5.000000e+00 Cutoff filter freq=0.000000e+00"},
        {-1, 0, 0, 5, 0, 1, ""},
        {0, 0, -10.5, 5, 0, 2, ""},
        {0, 0, 0, 10.5, 0, 2, ""},
        {0, 0, 5, 5, 0, 3, ""},
        {0, 0, 5, 1, 0, 3, ""},
        {0, 1, 0, 5, -1, 4, ""},
        {0, 3, 0, 5, 0, 5, "GetVoltage: Channel=0 Type=? Range=0.000000e+00 - 5.000000e+00 Cutoff filter freq=0.000000e+00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // The sentinel shows that a rejected request leaves the caller's voltage untouched instead
        // of zeroing it.
        double volts = kUntouched;
        const std::size_t m = mark();
        EXPECT_EQ(daq.analog.GetVoltage(c.channel, c.configuration, c.minimum, c.maximum, c.cutoff, volts), c.result);
        EXPECT_EQ(volts, kUntouched);
        const std::vector<std::string> logged = linesSince(m);
        // Exactly one line per rejection: the request line is logged, but "Parameters OK" and
        // every later step are not.
        ASSERT_EQ(logged.size(), 1u);
        if (!c.first.empty()) {
            EXPECT_EQ(logged[0], c.first);
        }
    }
    // These checks cover all eight cases together: no rejected request reached the range setup or
    // the sample read.
    EXPECT_EQ(library.callCount("setRange"), 0);
    EXPECT_EQ(library.callCount("getSingleValue"), 0);
}

TEST_F(AnalogTest, FailedReadIsReportedWithZeroVolts) {
    // The code the fake would return is never used: after a failed read the log shows Code=0 and
    // the returned voltage is 0, not a conversion of 3000.
    library.analogCode = 3000;
    library.failures["getSingleValue"] = 9;
    double volts = kUntouched;
    // The library status 9 appears only in the log line, while the caller gets
    // AnalogInput::kReadFailed.
    EXPECT_EQ(daq.analog.GetVoltage(0, 0, 0, 5, 0, volts), AnalogInput::kReadFailed);
    EXPECT_EQ(volts, 0.0);
    EXPECT_TRUE(logged("Get analog voltage Code=0 (bin)  Voltage=0.000000e+00 Result=9"));
}

// With no board and no subsystems, -10..10 at gain 1 is still chosen for a 0..5 request, each
// library step logs the same status 37, and the conversion is labelled two's complement because no
// inventory reported binary encoding.
TEST(AnalogWithoutBoard, FullRangeIsChosenAndEveryStepLogsItsError) {
    test::DaqRig rig;
    rig.library.boards.clear();
    rig.init({});
    double volts = kUntouched;
    EXPECT_EQ(rig.daq.analog.GetVoltage(0, 0, 0, 5, 0, volts), AnalogInput::kReadFailed);
    EXPECT_EQ(volts, 0.0);
    EXPECT_TRUE(ContainsInOrder(rig.lines(), {
                                         "Calc range=-1.000000e+01 - 1.000000e+01  Gain=1.000000e+00",
                                         "Set A/D data flow result=37",
                                         "Set A/D encoding result=37",
                                         "Config A/D  Result=37",
                                         "Get A/D value=0  result=37",
                                         "Get analog voltage Code=0 (2s' comp)  Voltage=0.000000e+00 Result=37",
                                     }));
}

}  // namespace
}  // namespace talvane
