// `talvane --check-config` against start-up: a control file whose channels the board start-up
// would find refuses is refused by the check with start-up's own message, and every example
// station passes on its own board.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kTalvane;
using test::Process;

const char* const kExamples[] = {"quenar-skyscan", "nordal-halden-wheel", "nordal-two-position",
                                 "nordal-three-position"};

std::string exampleSimulation(const std::string& example) {
    return std::string(TALVANE_SOURCE_DIR) + "/examples/" + example + "/TalvaneSim.txt";
}

std::string refusal(int code) {
    return "[error] Digital I/O or counter/timer channels incorrect or inconsistent in control file   Error " +
           std::to_string(code) + "\n    Exiting\n";
}

TEST(TalvaneCheckConfig, RefusesWhatStartUpRefusesForTheChannelsWithTheSameMessage) {
    struct Case {
        const char* example;
        const char* lines;       // appended to the example's control file
        const char* simulation;  // the board: empty for the example's own TalvaneSim.txt
        int code;
    } cases[] = {
        {"nordal-two-position", "CTPlus_PHAz 2\nCTMinus_PHAz 2\n", "", 22},
        {"nordal-halden-wheel", "CTMinus_PHZe 4\n", "", 41},
        {"quenar-skyscan", "DIn_ScSky 4\n", "", 152},
        {"quenar-skyscan", "DIn_ScSky 15\n", "", 151},
        {"quenar-skyscan", "DOut_Filt732 1\n", "", 212},
        {"nordal-three-position", "DOut_FPIShutter 8\n", "", 221},
        {"nordal-three-position", "DOut_FiltChoice1 1\n", "", 282},
        // Line 9 is there on a DT-302 and not on a DT-9812, which has 8 input lines.
        {"quenar-skyscan", "DIn_ScSky 9\n", "board DT-9812\n", 151},
        {"quenar-skyscan", "DIn_ScSky 9\n", "board DT-302\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + " + " + c.lines + c.simulation);
        test::TempDir station;
        test::copyExampleControlFile(station.path(), c.example);
        std::ofstream(station.file("TalvaneControlFile.txt"), std::ios::app) << c.lines;
        std::string simulation = exampleSimulation(c.example);
        if (*c.simulation != '\0') {
            simulation = station.file("sim.txt");
            std::ofstream(simulation) << c.simulation;
        }

        const Finished check = Process(station.path(), {kTalvane, "--check-config", "--sim", simulation}).wait();
        Process talvane(station.path(), {kTalvane, "--headless", "--sim", simulation});
        if (c.code == 0) {
            // Start-up, stopped once it is up.
            EXPECT_TRUE(test::waitForOutput(talvane, "Talvane log will be written every"));
            talvane.signal(SIGTERM);
            EXPECT_EQ(talvane.wait().status, 0);
            EXPECT_EQ(check.status, 0) << check.out;
            EXPECT_EQ(check.out.find("[error]"), std::string::npos) << check.out;
            continue;
        }
        // Start-up ends by itself (a copy that started instead is stopped by the time-out).
        const Finished run = talvane.wait();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(refusal(c.code)), std::string::npos) << run.err;
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.out.find(refusal(c.code)), std::string::npos) << check.out;
    }
}

TEST(TalvaneCheckConfig, AcceptsEveryExampleOnItsOwnBoard) {
    for (const char* example : kExamples) {
        SCOPED_TRACE(example);
        test::TempDir dir;
        const Finished f = Process(dir.path(), {kTalvane, "--check-config", test::exampleControlFile(example), "--sim",
                                                exampleSimulation(example)})
                               .wait();
        EXPECT_EQ(f.status, 0) << f.out;
        for (const char* tag : {"[error]", "[warning]", "[information]"})
            EXPECT_EQ(f.out.find(tag), std::string::npos) << "no message at all\n" << f.out;
        // What would be real is said before the station is started.
        EXPECT_NE(f.out.find("\nBoard: simulated ("), std::string::npos) << f.out;
    }
}

TEST(TalvaneCheckConfig, WithoutABoardWarnsAsStartUpDoesAndAccepts) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    std::ofstream(station.file("none.txt")) << "board none\n";
    const Finished f = Process(station.path(), {kTalvane, "--sim", "none.txt", "--check-config"}).wait();
    EXPECT_EQ(f.status, 0) << f.out;
    EXPECT_NE(f.out.find("[warning] No Data Translation DT-302 or DT-9812 module was found.\n    You can continue"),
              std::string::npos)
        << f.out;
}

// The last line is the verdict with the counts; a file start-up takes with warnings is
// accepted with them, and refused with --strict. What the check adds to start-up's messages
// follows them: the keyword an unknown one looks like, the keywords behind a channel error.
TEST(TalvaneCheckConfig, EndsWithTheVerdictAndStrictRefusesWarnings) {
    const std::string unknown =
        "[warning] The control file line \"stationLatitud 45\" begins with the unrecognized symbol "
        "\"stationLatitud\"\n    It will be ignored\n    did you mean \"stationLatitude\"?\n";
    const std::string values =
        "[warning] stationLatitude nan cannot be right: it is not a finite number\n"
        "[warning] PHType 7 cannot be right: the pointing head types are 0 (Halden), 1 (SkyScan) and 2 (none)\n"
        "[warning] FilterType 5 cannot be right: the filter types are 2 (two-position changer), 3 "
        "(three-position changer) and 4 (colour filter wheel); every filter change will be ignored\n";
    const std::string badValues = "stationLatitud 45\nstationLatitude nan\nFilterType 5\nPHType 7\n";
    struct Case {
        const char* what;
        bool example;            // lines appended to the example's control file, or the whole file
        std::string lines;
        const char* simulation;  // "" for the example's TalvaneSim.txt
        bool strict;
        int status;
        std::string shown;  // in the output, "" for nothing in particular
        const char* verdict;
    };
    const Case cases[] = {
        {"the example", true, "", "", true, 0, "", "accepted (0 errors, 0 warnings)"},
        {"values that cannot be right", true, badValues, "", false, 0, unknown, "accepted with 4 warnings (0 errors, 4 warnings)"},
        {"the same, strict", true, badValues, "", true, 1, values,
         "refused, its warnings count with --strict (0 errors, 4 warnings)"},
        {"no board", true, "", "board none\n", false, 0, "[warning] No Data Translation DT-302 or DT-9812",
         "accepted with 1 warning (0 errors, 1 warning)"},
        {"no board, strict", true, "", "board none\n", true, 1, "", "refused, its warnings count with --strict (0 errors, 1 warning)"},
        {"a counter/timer channel twice", true, "CTPlus_PHAz 2\nCTMinus_PHAz 2\n", "", false, 1,
         "   Error 22\n    Exiting\n    Error 22 is CTMinus_PHAz 2: counter/timer channel 2 is claimed already by "
         "CTPlus_PHAz\n",
         "refused (1 error, 0 warnings)"},
        // The missing keywords are the error; the reader's closing words are not another.
        {"keywords missing", false, "FilterTyp 2\n", "", false, 1, "did you mean \"FilterType\"?\n[error] The required",
         "refused (1 error, 1 warning)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir station;
        const std::string file = station.file("TalvaneControlFile.txt");
        if (c.example) test::copyExampleControlFile(station.path());
        std::ofstream(file, std::ios::app) << c.lines;
        std::string simulation = exampleSimulation(test::kPlainStation);
        if (*c.simulation != '\0') {
            simulation = station.file("sim.txt");
            std::ofstream(simulation) << c.simulation;
        }
        std::vector<std::string> args = {kTalvane, "--check-config", "--sim", simulation};
        if (c.strict) args.push_back("--strict");
        const Finished f = Process(station.path(), args).wait();
        EXPECT_EQ(f.status, c.status) << f.out;
        EXPECT_NE(f.out.find(c.shown), std::string::npos) << f.out;
        const std::string verdict = std::string("\nVerdict on TalvaneControlFile.txt: ") + c.verdict + "\n";
        ASSERT_GE(f.out.size(), verdict.size()) << f.out;
        EXPECT_EQ(f.out.substr(f.out.size() - verdict.size()), verdict) << f.out;
    }
    // --strict means nothing to start-up: a bad option rather than a station started anyway.
    test::TempDir dir;
    const Finished misused = Process(dir.path(), {kTalvane, "--strict", "--headless"}).wait();
    EXPECT_EQ(misused.status, 2);
    EXPECT_EQ(misused.err, "talvane: --strict goes with --check-config\n");
}

// Start-up goes on with a value that cannot be right, as it always did, and logs the warning
// --check-config shows.
TEST(TalvaneCheckConfig, StartUpLogsTheSameWarningsAndGoesOn) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    std::ofstream(station.file("TalvaneControlFile.txt"), std::ios::app) << "stationLatitude nan\n";
    Process talvane(station.path(), {kTalvane, "--headless", "--sim", exampleSimulation(test::kPlainStation)});
    EXPECT_TRUE(test::waitForOutput(talvane, "Talvane log will be written every"));
    talvane.signal(SIGTERM);
    const Finished run = talvane.wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("stationLatitude nan cannot be right: it is not a finite number\n"), std::string::npos)
        << run.out;
}

// A piece's start-up line, as the headless start logs it (after the time), up to its end.
std::string startUpLine(const std::string& out, const std::string& piece) {
    const std::size_t at = out.find(" " + piece + ": ");
    if (at == std::string::npos) return {};
    const std::size_t end = out.find('\n', at);
    return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Before a night: which library each piece would be served by, the file the system found for
// it and its version, or why it is missing, in the very line start-up will log. The libraries
// come through the same options and the same decision as at start-up.
TEST(TalvaneCheckConfig, NamesEachLibrarysFileAndVersionOrWhyItIsMissingAsStartUpWill) {
    const std::string nowhere = "/no-such-dir/OLDAAPI32.so";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* piece;
        std::string line;   // the piece's line (its start, for a system's reason that follows)
        std::string below;  // the line under it, without its indent; empty: none
    };
    const std::string canonicalBoard = std::filesystem::canonical(TALVANE_BOARD_STANDIN).string();
    const std::vector<Case> cases{
        {"board", {"--board-library=" TALVANE_BOARD_STANDIN}, "Board",
         "Board: real (" TALVANE_BOARD_STANDIN ", Open Layers 7.8.5 (simulated))",
         "loaded from " + canonicalBoard + ", version Open Layers 7.8.5 (simulated)"},
        // Named relative to the station directory: the full path is shown.
        {"board, relative", {"--board-library=./board.so"}, "Board",
         "Board: real (./board.so, Open Layers 7.8.5 (simulated))", "loaded from STATION/board.so, version "
                                                                     "Open Layers 7.8.5 (simulated)"},
        {"board lacking a call", {"--board-library=" TALVANE_BOARD_STANDIN_LACKING}, "Board",
         "Board: missing (" TALVANE_BOARD_STANDIN_LACKING ": no function olDaGetChannelFilter)",
         "found at " + std::filesystem::canonical(TALVANE_BOARD_STANDIN_LACKING).string() + ", not used"},
        {"board not there", {"--board-library=" + nowhere}, "Board", "Board: missing (" + nowhere + ": ", ""},
        {"usb", {"--usb-library=" TALVANE_PIUSB_STANDIN_CDECL}, "USB shutters and relays",
         "USB shutters and relays: real (" TALVANE_PIUSB_STANDIN_CDECL ")",
         "loaded from " + std::filesystem::canonical(TALVANE_PIUSB_STANDIN_CDECL).string() + ", no version text"},
        {"fli", {"--fli-library=" TALVANE_FAKE_FLI_LIBRARY}, "Colour wheel",
         "Colour wheel: real (FLI library " TALVANE_FAKE_FLI_LIBRARY ")",
         "loaded from " + std::filesystem::canonical(TALVANE_FAKE_FLI_LIBRARY).string() +
             ", version Talvane test wheel library"},
        {"simulated", {}, "Board", "Board: simulated (TalvaneSim.txt)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir station;
        std::filesystem::copy(std::string(TALVANE_SOURCE_DIR) + "/examples/nordal-halden-wheel", station.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(TALVANE_BOARD_STANDIN, station.file("board.so"));
        std::string below = c.below;
        if (const std::size_t at = below.find("STATION"); at != std::string::npos)
            below.replace(at, 7, std::filesystem::canonical(station.path()).string());

        std::vector<std::string> check{kTalvane, "--check-config"};
        check.insert(check.end(), c.options.begin(), c.options.end());
        const Finished f = Process(station.path(), check).wait();
        EXPECT_EQ(f.status, 0) << f.out;
        const std::size_t at = f.out.find("\n" + c.line);
        ASSERT_NE(at, std::string::npos) << f.out;
        const std::size_t next = f.out.find('\n', at + 1);
        const std::string after = f.out.substr(next + 1, f.out.find('\n', next + 1) - next - 1);
        if (below.empty())
            EXPECT_NE(after.rfind("    ", 0), 0u) << "nothing under it\n" << f.out;
        else
            EXPECT_EQ(after, "    " + below) << f.out;

        // Start-up, with the same options, logs the same line.
        std::vector<std::string> start{kTalvane, "--headless"};
        start.insert(start.end(), c.options.begin(), c.options.end());
        Process talvane(station.path(), start);
        ASSERT_TRUE(test::waitForOutput(talvane, "Talvane log will be written every")) << talvane.stdoutSoFar();
        talvane.signal(SIGTERM);
        const Finished run = talvane.wait();
        const std::string checked = f.out.substr(at + 1, next - at - 1);
        EXPECT_EQ(startUpLine(run.out, c.piece), checked) << run.out;
    }
}

}  // namespace
}  // namespace talvane
