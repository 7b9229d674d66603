// The board's vendor library loaded at run time: which library a start loads, and a library that
// cannot be used (not there, or lacking a call) leaving the board absent with the reason in the
// start-up line. Runs on Linux and, cross-built, under wine.

#include <gtest/gtest.h>

#include "support/captured_log.h"
#include "support/path_forms.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/station_backends.h"
#include "config/control_parameters.h"
#include "daq/daq_board.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "sim/simulated_daq_library.h"
#include "sim/simulation_settings.h"
#include "vendor/loaded_daq_library.h"

namespace talvane {
namespace {

#ifdef _WIN32
const std::string kMissingLibrary = "C:\\no-such-dir\\OLDAAPI64.dll";
const std::string kLibraryWithoutBoard = "kernel32.dll";  // always there, and not the board's
#else
const std::string kMissingLibrary = "/no-such-dir/OLDAAPI64.so";
const std::string kLibraryWithoutBoard = "libc.so.6";
#endif

using LogRig = test::CapturedLog;

TEST(BoardLibrary, TheLibraryToLoadIsTheNamedOneElseNoneBesideASimulationElseTheBuildsOwn) {
#if defined(_WIN64)
    const std::string own = "OLDAAPI64.dll";
#elif defined(_WIN32)
    const std::string own = "OLDAAPI32.dll";
#else
    const std::string own;  // the vendor has no Linux library: Linux simulates unless told
#endif
    EXPECT_EQ(defaultBoardLibraryName(), own);
    struct Case {
        std::string named;
        bool simulationFile;
        std::string loaded;
    };
    for (const Case& c : std::vector<Case>{{"D:\\ol\\OLDAAPI32.dll", true, "D:\\ol\\OLDAAPI32.dll"},
                                           {"lib.so", false, "lib.so"},
                                           {"", true, ""},
                                           {"", false, own}})
        EXPECT_EQ(BoardLibraryToLoad(c.named, c.simulationFile), c.loaded) << c.named << " " << c.simulationFile;
}

TEST(BoardLibrary, ALibraryThatCannotBeLoadedLeavesTheBoardAbsentAndSaysWhy) {
    struct Case {
        std::string path;
        std::string detailStart;
    };
    for (const Case& c : std::vector<Case>{{kMissingLibrary, kMissingLibrary + ": "},
                                           {kLibraryWithoutBoard, kLibraryWithoutBoard + ": no function olDaEnumBoards"}}) {
        SCOPED_TRACE(c.path);
        BoardLibrary board = loadBoardLibrary(c.path);
        EXPECT_FALSE(board.real);
        EXPECT_EQ(board.detail.rfind(c.detailStart, 0), 0u) << board.detail;
        EXPECT_GT(board.detail.size(), c.path.size() + 2) << "no reason given";

        // The start-up line and --require-real name it.
        SimulatedBackends backends({}, systemClock());
        backends.useBoardLibrary(std::move(board));
        ControlParameters params;
        params.PHType = 0;  // the pulse-driven head goes with the board
        const std::vector<BackendStatus> summary = backends.describe(params);
        EXPECT_EQ(summary.at(0).line(), "Board: missing (" + summary.at(0).detail + ")");
        EXPECT_EQ(summary.at(0).detail.rfind(c.detailStart, 0), 0u);
        EXPECT_EQ(summary.at(3).line(), "Pointing head link: missing (pulse-driven head on the board)");
        EXPECT_NE(RequireRealRefusal(summary).find("    Board: missing (" + c.detailStart), std::string::npos);
        // --check-config: a library not found shows no file; one lacking a call, where it was found.
        if (c.path == kMissingLibrary)
            EXPECT_EQ(summary.at(0).libraryLine(), "");
        else
            EXPECT_EQ(summary.at(0).libraryLine().rfind("found at ", 0), 0u) << summary.at(0).libraryLine();

        // Start-up then finds no board: the enumeration's status is logged, nothing is stored.
        LogRig rig;
        DaqBoard daq(backends.daqLibrary(params), rig.log);
        daq.InitDaqBoard();
        EXPECT_TRUE(rig.logged("Driver init  Result=" + std::to_string(kDaqLibraryMissing))) << rig.all();
        EXPECT_TRUE(rig.logged("Board name=\"\"")) << rig.all();
        EXPECT_TRUE(rig.logged("Subsystem enumeration: nAD=0 nDA=0 nDIn=0 nDOut=0 nCtrTim=0 nDIOBits=0")) << rig.all();
        std::int32_t value = 0;
        EXPECT_EQ(backends.daqLibrary(params).getSingleValue(1, 0, 1.0, value), kDaqLibraryMissing);
    }
}

#ifdef TALVANE_BOARD_STANDIN
// The stand-in library's path in the system's own form.
std::string standInLibrary() { return test::systemPath(TALVANE_BOARD_STANDIN); }

// The stand-in answers from the simulated board itself (with no station files where the tests
// run: its defaults), so start-up through the loaded library must log, line for line, what it
// logs on the built-in board: every call, argument and callback crosses the loader's table
// and comes back unchanged, handles keeping their values.
TEST(BoardLibrary, StartUpThroughALoadedLibraryLogsWhatTheBuiltInBoardLogs) {
    BoardLibrary loaded = loadBoardLibrary(standInLibrary());
    ASSERT_TRUE(loaded.real) << loaded.detail;
    EXPECT_EQ(loaded.detail, standInLibrary() + ", " + SimulatedDaqLibrary::kLibraryVersion);
    EXPECT_TRUE(std::filesystem::equivalent(loaded.file, standInLibrary())) << loaded.file;
    EXPECT_EQ(loaded.version, SimulatedDaqLibrary::kLibraryVersion);
    ManualClock clock;
    SimulatedDaqLibrary builtIn(SimulationSettings{}, ControlParameters{}, clock);

    LogRig throughLibrary, direct;
    DaqBoard viaLibrary(*loaded.library, throughLibrary.log);
    DaqBoard viaBuiltIn(builtIn, direct.log);
    viaLibrary.InitDaqBoard();
    viaBuiltIn.InitDaqBoard();
    ASSERT_GT(direct.lines.size(), 40u) << direct.all();
    EXPECT_EQ(throughLibrary.all(), direct.all());

    // Single values both ways: the input ports as the board reads them, an output written.
    for (DaqSubsystem handle = SimulatedDaqLibrary::kFirstSubsystemHandle;
         handle < SimulatedDaqLibrary::kFirstSubsystemHandle + 16; ++handle) {
        std::int32_t a = -7, b = -7;
        EXPECT_EQ(loaded.library->getSingleValue(handle, 0, 1.0, a), builtIn.getSingleValue(handle, 0, 1.0, b)) << handle;
        int capA = -7, capB = -7;
        EXPECT_EQ(loaded.library->getSSCaps(handle, ol::kCapChannels, capA), builtIn.getSSCaps(handle, ol::kCapChannels, capB));
        EXPECT_EQ(capA, capB) << handle;
    }
    const std::string text = loaded.library->errorText(41);
    EXPECT_EQ(text, builtIn.errorText(41));
}
#endif

}  // namespace
}  // namespace talvane
