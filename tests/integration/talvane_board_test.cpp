// A real headless Talvane on the simulated board: the inventory and the channel check at
// start-up, a missing board, a conflicting control file, and the digital operations driven
// through talvane-peer.

#include <gtest/gtest.h>

#include <fstream>

#include "support/process.h"
#include "support/station_files.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

// The line the headless start prints once it is running; tests wait for it before sending SIGTERM
// or driving the station.
constexpr const char* kRunning = "Talvane log will be written every";

TEST(TalvaneBoard, ExampleStationsStartWithTheBoardInventory) {
    // Each example gets its own temporary station directory, so no run sees another's files, and
    // SCOPED_TRACE names the example in any failure.
    for (const char* example :
         {"quenar-skyscan", "nordal-halden-wheel", "nordal-two-position", "nordal-three-position"}) {
        SCOPED_TRACE(example);
        test::TempDir station;
        test::copyExampleControlFile(station.path(), example);
        Process talvane(station.path(), {kTalvane, "--headless", "--sim", "/dev/null"});
        ASSERT_TRUE(waitForOutput(talvane, kRunning)) << talvane.stdoutSoFar();
        const std::string out = talvane.stdoutSoFar();
        // Both inventory lines, the subsystem enumeration and subsystem 0 set as output, must
        // appear in standard output before the running line.
        EXPECT_NE(out.find("Subsystem enumeration: nAD="), std::string::npos);
        EXPECT_NE(out.find("Digital I/O configure subsystem 0 as output"), std::string::npos);
        talvane.signal(SIGTERM);
        // A station stopped by SIGTERM is expected to exit with status 0 and write no "[error]" to
        // standard error.
        const Finished f = talvane.wait();
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.err.find("[error]"), std::string::npos) << f.err;
    }
}

TEST(TalvaneBoard, NoBoardWarnsAndRunsOn) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    // "board none" in the station's TalvaneSim.txt leaves Talvane with no board; it must still
    // reach the running line and warn rather than stop.
    std::ofstream(station.file("TalvaneSim.txt")) << "board none\n";
    Process talvane(station.path(), {kTalvane, "--headless"});
    ASSERT_TRUE(waitForOutput(talvane, kRunning));
    talvane.signal(SIGTERM);
    const Finished f = talvane.wait();
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.err.find("[warning] No Data Translation DT-302 or DT-9812 module was found.\n    You can continue to "
                         "use Talvane, but all analog and digital I/O will give errors\n"),
              std::string::npos)
        << f.err;
}

TEST(TalvaneBoard, ConflictingChannelsEndStartUpWithTheCode) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    // Two keywords claiming counter/timer channel 2 are appended to an otherwise valid file; the
    // check-config test names this conflict as error 22.
    std::ofstream(station.file("TalvaneControlFile.txt"), std::ios::app) << "CTPlus_PHAz 2\nCTMinus_PHAz 2\n";
    // Only wait() is called, with no signal, because start-up is expected to end on its own with
    // status 1.
    const Finished f = Process(station.path(), {kTalvane, "--headless", "--sim", "/dev/null"}).wait();
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("[error] Digital I/O or counter/timer channels incorrect or inconsistent in control file   "
                         "Error 22\n    Exiting\n"),
              std::string::npos)
        << f.err;
    // The same code also reaches standard output, in the shorter "Error 22 ... Exiting" form.
    EXPECT_NE(f.out.find("Error 22 ... Exiting"), std::string::npos);
}

TEST(TalvaneBoard, FaultySimulationFileIsRefused) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    std::ofstream(station.file("TalvaneSim.txt")) << "board DT-999\n";
    const Finished f = Process(station.path(), {kTalvane, "--headless"}).wait();
    // An unknown board name in the simulation file ends the run with status 2, which differs from
    // the status 1 of a refused control file, and the message names the file and line.
    EXPECT_EQ(f.status, 2);
    EXPECT_NE(f.err.find("TalvaneSim.txt: line 1"), std::string::npos) << f.err;
}

TEST(TalvaneBoard, DigitalInAndOutFromAPeer) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    // The peer creates the message area before Talvane starts, because Talvane attaches only to an
    // area that already exists when it starts.
    ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
    Process talvane(station.path(), {kTalvane, "--headless", "--sim", "/dev/null"});
    ASSERT_TRUE(waitForOutput(talvane, kRunning));

    // An input word comes back; a pulse on a line the board lacks is answered with its error.
    const Finished f = Process(station.path(), {kPeer, "-e", "send talvane DigitalIn", "-e",
                                                "wait op=talvane.DigitalIn serial=last", "-e",
                                                "expect error=0 count=1", "-e",
                                                "send talvane DigitalOut i32@0=40 i32@4=0 i32@8=100", "-e",
                                                "wait op=talvane.DigitalOut serial=last"})
                           .wait();
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    // The DigitalOut reply is the only one expected to carry error=1.
    EXPECT_NE(f.out.find("error=1"), std::string::npos) << f.out;
    EXPECT_TRUE(waitForOutput(talvane, "Message to Dirvo, serial"));

    talvane.signal(SIGTERM);
    talvane.wait();
    // Cleanup runs after Talvane has exited and removes the area the peer created.
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
}

}  // namespace
}  // namespace talvane
