// Talvane with its board through a library loaded at run time (--board-library) that cannot
// serve: not there, lacking one call, or finding no board. Each is named at start-up, in the
// log and on standard error, the board is absent, and Talvane still answers the coordinator.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

struct UnservingLibrary {
    const char* name;
    std::string library;
    std::string standInSettings;  // TalvaneBoardStandIn.txt; empty: none
    std::string startUpLine;      // the board's start-up line
    std::string driverInit;       // the enumeration's status as start-up logs it
};

TEST(TalvaneBoardLibrary, ALibraryThatCannotServeIsNamedTheBoardIsAbsentAndTalvaneAnswers) {
    const std::string nowhere = "/no-such-dir/OLDAAPI64.so";
    const std::vector<UnservingLibrary> cases{
        {"missing", nowhere, "", "Board: missing (" + nowhere + ": ", "Driver init  Result=-1"},
        {"lacking a call", TALVANE_BOARD_STANDIN_LACKING, "",
         "Board: missing (" TALVANE_BOARD_STANDIN_LACKING ": no function olDaGetChannelFilter)", "Driver init  Result=-1"},
        {"no board", TALVANE_BOARD_STANDIN, "board none\n", "Board: real (" TALVANE_BOARD_STANDIN ", Open Layers",
         "Driver init  Result=41"},
    };
    for (const UnservingLibrary& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir station;
        std::filesystem::copy(std::string(TALVANE_SOURCE_DIR) + "/examples/nordal-halden-wheel", station.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        if (!c.standInSettings.empty()) std::ofstream(station.file("TalvaneBoardStandIn.txt")) << c.standInSettings;

        ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
        Process talvane(station.path(), {kTalvane, "--headless", "--board-library=" + c.library});
        ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every")) << talvane.stdoutSoFar();
        const Finished identify = Process(station.path(), {kPeer, "--timeout", "30000", "-e", "send talvane Identify",
                                                           "-e", "wait op=talvane.Identify serial=last",
                                                           "-e", "expect from=talvane error=0"})
                                      .wait();
        EXPECT_EQ(identify.status, 0) << identify.out << identify.err;
        talvane.signal(SIGTERM);
        const Finished f = talvane.wait();
        Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();

        EXPECT_EQ(f.status, 0);
        EXPECT_NE(f.out.find(" " + c.startUpLine), std::string::npos) << f.out;
        EXPECT_NE(f.err.find("\ntalvane: " + c.startUpLine), std::string::npos) << f.err;
        EXPECT_NE(f.out.find(" " + c.driverInit + "\n"), std::string::npos) << f.out;
        EXPECT_NE(f.out.find("Subsystem enumeration: nAD=0 nDA=0 nDIn=0 nDOut=0 nCtrTim=0 nDIOBits=0\n"),
                  std::string::npos)
            << f.out;
        // Absent as a station without a board is: the operator is told, and Talvane runs on.
        EXPECT_NE(f.err.find("No Data Translation DT-302 or DT-9812 module was found."), std::string::npos) << f.err;
    }
}

}  // namespace
}  // namespace talvane
