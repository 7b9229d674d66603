// VoltsToDegrees on a stub board whose converter code the test chooses: the reading is
// clamped to -10..+10 V before volts x A + B, and a failed reading is reported.

#include <gtest/gtest.h>

#include "daq_fixture.h"
#include "pointing/pulse_head.h"

namespace talvane {
namespace {

class VoltsToDegreesTest : public ::testing::Test, public test::DaqRig {
protected:
    VoltsToDegreesTest() { init(test::FakeDaqLibrary::dt302()); }
};

TEST_F(VoltsToDegreesTest, ClampsBeforeConverting) {
    // Requested -10..+10 V: binary codes count 20/4096 V up from -10 V.
    struct Case {
        std::int32_t code;
        double a, b;
        double volts, degrees;
    } cases[] = {
        {3072, 36.0, -180.0, 5.0, 0.0},       // 5.0 V
        {4506, 36.0, -180.0, 10.0, 180.0},    // 12 V, taken as 10
        {4506, 2.0, 1.0, 10.0, 21.0},         // the sensor form of the same
        {-410, 36.0, -180.0, -10.0, -540.0},  // -12 V, taken as -10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        library.analogCode = c.code;
        double volts = 99.0;
        int status = -1;
        const double degrees =
            VoltsToDegrees(daq.analog, 3, AnalogInputType::SingleEnded, -10.0, 10.0, c.a, c.b, volts, &status);
        EXPECT_EQ(status, 0);
        EXPECT_DOUBLE_EQ(volts, c.volts);
        EXPECT_DOUBLE_EQ(degrees, c.degrees);
    }
}

TEST_F(VoltsToDegreesTest, FailedReadingIsReportedAndConvertsWhatGetVoltageLeft) {
    library.analogCode = 4000;
    library.failures["getSingleValue"] = 60;
    double volts = 99.0;
    int status = 0;
    const double degrees = VoltsToDegrees(daq.analog, 0, AnalogInputType::Differential, 0.0, 10.0, 36.0, 7.0, volts,
                                          &status);
    EXPECT_EQ(status, AnalogInput::kReadFailed);
    EXPECT_DOUBLE_EQ(volts, 0.0);
    EXPECT_DOUBLE_EQ(degrees, 7.0);

    // A request GetVoltage refuses writes no volts: what the caller held is clamped.
    library.failures.clear();
    volts = 11.0;
    VoltsToDegrees(daq.analog, 16, AnalogInputType::SingleEnded, 0.0, 10.0, 1.0, 0.0, volts, &status);
    EXPECT_EQ(status, AnalogInput::kBadChannel);
    EXPECT_DOUBLE_EQ(volts, 10.0);
}

}  // namespace
}  // namespace talvane
