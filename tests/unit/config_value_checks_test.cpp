// What --check-config and start-up say about values the reader takes but that cannot be right,
// the name of the serial port that is opened, and the keyword a misspelt one looks like.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config/keyword_table.h"
#include "config/station_settings.h"
#include "config/value_checks.h"

namespace talvane {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ControlParameters soundStation() {
    ControlParameters p;
    p.apparatusType = 2;
    p.stationLatitude = 44.5;
    p.stationLongitude = -3.25;
    p.PHType = 0;
    p.FilterType = 2;
    return p;
}

TEST(ConfigValueWarnings, OnlyValuesThatCannotBeRight) {
    const struct Case {
        const char* what;
        std::function<void(ControlParameters&)> change;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a sound station", [](ControlParameters&) {}, {}},
        // The edges are places on Earth; a head and a filter of every known type are sound.
        {"the poles, every head and filter type",
         [](ControlParameters& p) {
             p.stationLatitude = -90;
             p.PHType = 2;
             p.FilterType = 4;
         },
         {}},
        {"latitude nan", [](ControlParameters& p) { p.stationLatitude = kNan; },
         {"stationLatitude nan cannot be right: it is not a finite number"}},
        {"latitude -nan", [](ControlParameters& p) { p.stationLatitude = -kNan; },
         {"stationLatitude nan cannot be right: it is not a finite number"}},
        {"latitude inf", [](ControlParameters& p) { p.stationLatitude = kInf; },
         {"stationLatitude inf cannot be right: it is not a finite number"}},
        {"latitude past the pole", [](ControlParameters& p) { p.stationLatitude = 90.5; },
         {"stationLatitude 90.5 cannot be right: a latitude lies between -90 and 90 degrees"}},
        {"latitude past the other pole", [](ControlParameters& p) { p.stationLatitude = -91; },
         {"stationLatitude -91 cannot be right: a latitude lies between -90 and 90 degrees"}},
        // A longitude or a correction has no fixed range, but must be a number.
        {"longitude 400 and a correction -inf",
         [](ControlParameters& p) {
             p.stationLongitude = 400;
             p.AzCorr = -kInf;
         },
         {"AzCorr -inf cannot be right: it is not a finite number"}},
        {"an auxiliary element", [](ControlParameters& p) { p.AInConvA_Aux[11] = kNan; },
         {"AInConvA_Aux[11] nan cannot be right: it is not a finite number"}},
        {"FilterType 5", [](ControlParameters& p) { p.FilterType = 5; },
         {"FilterType 5 cannot be right: the filter types are 2 (two-position changer), 3 (three-position "
          "changer) and 4 (colour filter wheel); every filter change will be ignored"}},
        {"FilterType 1", [](ControlParameters& p) { p.FilterType = 1; },
         {"FilterType 1 cannot be right: the filter types are 2 (two-position changer), 3 (three-position "
          "changer) and 4 (colour filter wheel); every filter change will be ignored"}},
        {"PHType 7",
         [](ControlParameters& p) { p.PHType = 7; },
         {"PHType 7 cannot be right: the pointing head types are 0 (Halden), 1 (SkyScan) and 2 (none)"}},
        {"PHType -1", [](ControlParameters& p) { p.PHType = -1; },
         {"PHType -1 cannot be right: the pointing head types are 0 (Halden), 1 (SkyScan) and 2 (none)"}},
        // In keyword order.
        {"several",
         [](ControlParameters& p) {
             p.FilterType = 0;
             p.stationHeight = kNan;
             p.PHType = 3;
         },
         {"stationHeight nan cannot be right: it is not a finite number",
          "PHType 3 cannot be right: the pointing head types are 0 (Halden), 1 (SkyScan) and 2 (none)",
          "FilterType 0 cannot be right: the filter types are 2 (two-position changer), 3 (three-position "
          "changer) and 4 (colour filter wheel); every filter change will be ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlParameters p = soundStation();
        c.change(p);
        EXPECT_EQ(ValueWarnings(p), c.warnings);
    }
}

// The stable name of a USB serial adapter is a long path on Linux, opened whole. Windows opens
// the first 19 characters of a name, which every COM name fits; a longer one is warned about
// with the name that is opened, and start-up's line names that one too.
TEST(ConfigValueWarnings, ALongPortNameIsOpenedWholeOnLinuxAndCutOnWindows) {
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9M9DV3R-if00-port0";
    const std::string portLine = "Pointing head communications specified by Talvane control file via ";
    ControlParameters p = soundStation();
    p.PHType = 1;
    p.PHCommPort = byId;
#ifdef _WIN32
    const std::string opened = "/dev/serial/by-id/u";
    EXPECT_EQ(ValueWarnings(p), std::vector<std::string>{"PHCommPort \"" + byId +
                                                         "\" is longer than 19 characters: Talvane opens \"" +
                                                         opened + "\""});
#else
    const std::string opened = byId;
    EXPECT_EQ(ValueWarnings(p), std::vector<std::string>{});
#endif
    const std::vector<std::string> report = StationSettingsReport(p);
    EXPECT_NE(std::find(report.begin(), report.end(), portLine + opened), report.end());

    // Nineteen characters are opened whole everywhere; a port that is not opened is no matter.
    p.PHCommPort = "\\\\.\\COM123456789012";
    ASSERT_EQ(p.PHCommPort.size(), 19u);
    EXPECT_EQ(ValueWarnings(p), std::vector<std::string>{});
    p.PHCommPort = byId;
    p.PHType = 0;
    EXPECT_EQ(ValueWarnings(p), std::vector<std::string>{});
}

TEST(ConfigKeywordTable, NearestKeywordsToAMisspeltOne) {
    using Names = std::vector<std::string_view>;
    const struct {
        const char* word;
        Names nearest;
    } cases[] = {
        {"stationLatitud", {"stationLatitude"}},          // a letter left out
        {"stationLattitude", {"stationLatitude"}},        // one put in
        {"FitlerType", {"FilterType"}},                   // two swapped
        {"filtertype", {"FilterType"}},                   // the case
        {"PHCOMMPORT", {"PHCommPort"}},
        {"ShuterName", {"ShutterName"}},
        {"stationHeight=35", {"stationHeight"}},          // the sign is not part of it
        {"FilterType:", {"FilterType"}},
        {"DIn_Filt632", {"DIn_Filt630", "DIn_Filt732"}},  // ties, in table order
        {"PWidth_PH", {"PWidth_PHAz", "PWidth_PHZe", "PWidth_OPX"}},
        // Four at the same distance: the first three.
        {"ExtClkFreq_PH", {"ExtClkFreq_PHAz+", "ExtClkFreq_PHAz-", "ExtClkFreq_PHZe+"}},
        {"Colour", {}},                                   // nothing near
        {"PHT", {}},
        {"", {}},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(nearestKeywords(c.word), c.nearest);
    }
}

}  // namespace
}  // namespace talvane
