// What start-up tells the operator is real and what is simulated, and what --require-real
// refuses, for the pieces each kind of station needs.

#include "app/station_backends.h"

#include <gtest/gtest.h>

#include "vendor/fli_filter_wheel.h"

namespace talvane {
namespace {

// Reduces each status to its printed line, so a case can compare the whole summary, in order, as a
// list of strings.
std::vector<std::string> lines(const std::vector<BackendStatus>& summary) {
    std::vector<std::string> out;
    for (const auto& s : summary) out.push_back(s.line());
    return out;
}

// Each case sets head type, filter type and shutter count. The expected lines show two rules: the
// simulation file name appears in parentheses, or "built-in defaults" when the name is empty; and
// a piece the control file does not need gets "; not used by this control file". The SkyScan case
// shows its head link as real on the serial port taken from PHCommPort.
TEST(StationBackends, SimulatedStationSaysWhatEachPieceIsAndWhetherTheStationUsesIt) {
    struct Case {
        const char* what;
        int phType;
        int filterType;
        bool shutters;
        const char* simulationFile;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"pulse-driven head, colour wheel, shutters",
         0,
         4,
         true,
         "TalvaneSim.txt",
         {"Board: simulated (TalvaneSim.txt)", "USB shutters and relays: simulated (TalvaneSim.txt)",
          "Colour wheel: simulated (TalvaneSim.txt)",
          "Pointing head link: simulated (pulse-driven head on the simulated board)"}},
        {"SkyScan head, two-position filter, no USB devices",
         1,
         2,
         false,
         "",
         {"Board: simulated (built-in defaults)",
          "USB shutters and relays: simulated (built-in defaults); not used by this control file",
          "Colour wheel: simulated (built-in defaults); not used by this control file",
          "Pointing head link: real (serial port /dev/ttyUSB0)"}},
        {"no head",
         2,
         3,
         false,
         "sim.txt",
         {"Board: simulated (sim.txt)", "USB shutters and relays: simulated (sim.txt); not used by this control file",
          "Colour wheel: simulated (sim.txt); not used by this control file",
          "Pointing head link: none (no pointing head); not used by this control file"}},
    };
    ManualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlParameters params;
        params.PHType = c.phType;
        params.PHCommPort = "/dev/ttyUSB0";
        params.FilterType = c.filterType;
        params.ShutterName.count = c.shutters ? 1 : 0;
        // The wheel kind is fixed to Simulated here, so the colour wheel line does not depend on
        // whether the FLI library is built in.
        const SimulatedBackends backends({}, clock, SimulatedBackends::Wheel::Simulated, c.simulationFile);
        EXPECT_EQ(lines(backends.describe(params)), c.lines);
    }
}

// Only entries marked needed (the last field) that are not Real are refused. Both Simulated and
// Missing count. The unneeded simulated shutters and the unneeded None head link are left out.
TEST(StationBackends, RequireRealNamesEveryNeededPieceThatIsNotRealAndNothingElse) {
    using Kind = BackendStatus::Kind;
    const std::vector<BackendStatus> summary = {
        {"Board", Kind::Simulated, "TalvaneSim.txt", true},
        {"USB shutters and relays", Kind::Simulated, "TalvaneSim.txt", false},
        {"Colour wheel", Kind::Missing, "no library", true},
        {"Pointing head link", Kind::Real, "serial port COM3", true},
    };
    // The refused pieces keep the summary's order, each indented four spaces under one heading
    // line.
    EXPECT_EQ(RequireRealRefusal(summary),
              "talvane: --require-real: not started, because the control file needs pieces that would not be real:\n"
              "    Board: simulated (TalvaneSim.txt)\n"
              "    Colour wheel: missing (no library)\n");

    const std::vector<BackendStatus> allReal = {
        {"Board", Kind::Real, "board library", true},
        {"USB shutters and relays", Kind::Simulated, "TalvaneSim.txt", false},
        {"Colour wheel", Kind::Real, "FLI library libfli", true},
        {"Pointing head link", Kind::None, "no pointing head", false},
    };
    // An empty string means nothing is refused and start-up may go on.
    EXPECT_EQ(RequireRealRefusal(allReal), "");
}

TEST(StationBackends, FliWheelIsRealWhenTheLibraryIsBuiltIn) {
    ManualClock clock;
    const SimulatedBackends backends({}, clock, SimulatedBackends::Wheel::Fli);
    ControlParameters params;
    params.FilterType = 4;
    // Index 2 is the colour wheel, the third piece in the order describe returns them.
    const BackendStatus wheel = backends.describe(params).at(2);
    // Without the library, the wheel is Missing. Filter type 4 needs it, so it is the one piece
    // NotRealButNeeded returns, and the test is skipped rather than failed.
    if (!fliLibraryBuiltIn()) {
        EXPECT_EQ(wheel.kind, BackendStatus::Kind::Missing);
        EXPECT_EQ(NotRealButNeeded({wheel}).size(), 1u);
        GTEST_SKIP() << "built without libfli: " << wheel.line();
    }
    EXPECT_EQ(wheel.line(), "Colour wheel: real (FLI library libfli)");
    EXPECT_TRUE(NotRealButNeeded({wheel}).empty());
}

}  // namespace
}  // namespace talvane
