/*
 * Checks StationSettingsReport, which turns ControlParameters into the lines of the station
 * settings report, and EffectiveLogWriteFreq's rule for the log write period. Each test sets the
 * parameters in code and compares the whole list of lines. Any change to a line's wording or order
 * therefore fails here.
 */
#include "config/station_settings.h"

#include <gtest/gtest.h>

#include "config/control_file.h"
#include "platform/operator_prompt.h"

namespace talvane {
namespace {

TEST(ConfigStationSettings, SkyScanStationReport) {
    ControlParameters params;
    params.apparatusType = 1;
    params.DetailedLog = true;
    params.PHType = 1;
    params.SkyScan_model = 4;
    params.PHCommPort = "/dev/ttyUSB0";
    params.stationNumber = 7;
    params.stationLatitude = 44.5;
    params.stationLongitude = -3.25;
    params.stationHeight = 812;
    params.AzCorr = 0.125;
    params.ZeCorr = -1.5;
    params.FilterType = 3;
    // Numbers print with six decimals. The SkyScan head adds its model line and port line right
    // after the head line.
    const std::vector<std::string> expected = {
        "Apparatus is type 1 (Quenar)",
        "Detailed log 1",
        "Pointing head type specified by Talvane control file is SkyScan",
        "SkyScan model specified by Talvane control file is 4",
        "Pointing head communications specified by Talvane control file via /dev/ttyUSB0",
        "Station #7 location is lat=44.500000 deg N long=-3.250000 deg E  ht=812.000000 m",
        "Corrections added to script-specified directions are az=0.125000, ze=-1.500000",
        "Filter type is 3",
    };
    EXPECT_EQ(StationSettingsReport(params), expected);
}

// Apparatus type 1 is Quenar and 2 is Nordal; any other type is Unknown. PHType 0 is Halden, 2 is
// "[no PH]" and -1 is unknown. No head here is SkyScan, so none of these cases has a model line or
// a port line.
TEST(ConfigStationSettings, NamesByTypeAndTheCounterLine) {
    const struct {
        int apparatusType;
        int phType;
        int disableHrpc;
        const char* apparatusLine;
        const char* headLine;
    } cases[] = {
        {2, 0, 1, "Apparatus is type 2 (Nordal)", "Pointing head type specified by Talvane control file is Halden"},
        {63, 2, 0, "Apparatus is type 63 (Unknown)", "Pointing head type specified by Talvane control file is [no PH]"},
        {0, -1, 0, "Apparatus is type 0 (Unknown)", "Pointing head type specified by Talvane control file is unknown"},
    };
    for (const auto& c : cases) {
        ControlParameters params;
        params.apparatusType = static_cast<std::uint8_t>(c.apparatusType);
        params.PHType = c.phType;
        params.DisableHRPC = c.disableHrpc;
        params.FilterType = 4;
        std::vector<std::string> expected = {
            c.apparatusLine,
            "Detailed log 0",
            c.headLine,
            "Station #0 location is lat=0.000000 deg N long=0.000000 deg E  ht=0.000000 m",
            "Corrections added to script-specified directions are az=0.000000, ze=0.000000",
        };
        // The counter line appears only when DisableHRPC is nonzero, and it comes between the
        // corrections line and the filter line.
        if (c.disableHrpc) {
            expected.push_back("High-resolution performance counter has been disabled by Talvane control file");
        }
        expected.push_back("Filter type is 4");
        EXPECT_EQ(StationSettingsReport(params), expected) << c.apparatusLine;
    }
}

TEST(ConfigStationSettings, LogWritePeriodBelowOneSecondMeansFiveMinutes) {
    // Any period below 1000 ms becomes 300000 ms, which is five minutes, while 1000 ms and up
    // passes unchanged. So 999 gives 300000 but 1000 gives 1000.
    const std::pair<int, int> cases[] = {{-5, 300000}, {0, 300000}, {999, 300000}, {1000, 1000}, {1800000, 1800000}};
    for (const auto& [configured, effective] : cases) EXPECT_EQ(EffectiveLogWriteFreq(configured), effective);
}

}  // namespace
}  // namespace talvane
