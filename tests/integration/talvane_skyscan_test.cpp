// A real headless Talvane on the SkyScan example station, its serial port on skyscan-sim's
// pseudo-terminal, driven by talvane-peer as the coordinator: a move is answered when the
// simulated head stops, and with an error when the head reports a fault.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "support/line_timing.h"
#include "support/process.h"
#include "support/station_files.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

// The simulator built with the project, under TALVANE_BIN_DIR.
const std::string kSkyScanSim = std::string(TALVANE_BIN_DIR) + "/src/skyscan-sim";

// SetUp starts the simulator, points a copy of the SkyScan example control file at its port,
// creates the message area and starts Talvane, in that order; TearDown signals both processes and
// removes the area.
class TalvaneSkyScan : public ::testing::Test {
protected:
    void SetUp() override {
        control = station.file("ctl");
        // The simulator runs with --speed 200 and a control path the test writes commands to,
        // using the shared value gap.
        sim = std::make_unique<Process>(station.path(), std::vector<std::string>{
                                                    kSkyScanSim, "--speed", "200", "--control", control,
                                                    "--value-gap", std::to_string(test::kValueGapMs)});
        ASSERT_TRUE(waitForOutput(*sim, "/dev/"));
        // The simulator prints its device path as the first line of stdout; the text up to the
        // first newline is taken as that path.
        const std::string device = sim->stdoutSoFar().substr(0, sim->stdoutSoFar().find('\n'));

        std::string text = test::withRoomyLine(test::readFile(test::exampleControlFile("quenar-skyscan")));
        // Replaces the quoted PHCommPort value with the simulator's device, so Talvane opens the
        // pseudo-terminal.
        text = std::regex_replace(text, std::regex("PHCommPort +\"[^\"]*\""), "PHCommPort \"" + device + "\"");
        std::ofstream(station.file("TalvaneControlFile.txt")) << text;

        // The area exists before Talvane starts, so Talvane joins it rather than waiting.
        ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
        talvane = std::make_unique<Process>(station.path(),
                                            std::vector<std::string>{kTalvane, "--headless", "--sim", "/dev/null"});
        ASSERT_TRUE(waitForOutput(*talvane, "Talvane log will be written every"));
    }
    void TearDown() override {
        // The pointers are checked because an ASSERT in SetUp can end it before either process was
        // made.
        if (talvane) talvane->signal(SIGTERM);
        if (sim) sim->signal(SIGTERM);
        Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
    }
    // Sends a PointingHead request and waits for its completion reply (op 2, same serial).
    Finished move(double az, double ze) {
        // The azimuth goes as an f64 at offset 0 and the zenith at offset 8; to_string(30) gives
        // "30.000000"; the peer then waits for the op 2 reply with the serial it just sent.
        return Process(station.path(), {kPeer, "--timeout", "20000", "-e",
                                        "send talvane PointingHead f64@0=" + std::to_string(az) +
                                            " f64@8=" + std::to_string(ze),
                                        "-e", "wait op=2 serial=last"})
            .wait();
    }
    void command(const std::string& line) {
        // Opened write-only and non-blocking, so the call does not wait; the open must succeed and
        // the whole line must go out in one write.
        const int fd = open(control.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        const std::string text = line + "\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }

    test::TempDir station;
    std::string control;
    std::unique_ptr<Process> sim;
    std::unique_ptr<Process> talvane;
};

TEST_F(TalvaneSkyScan, MoveIsAnsweredWhenTheHeadStopsAndFailsOnAFault) {
    EXPECT_NE(talvane->stdoutSoFar().find("SkyScan initialization result=0"), std::string::npos)
        << talvane->stdoutSoFar();

    // A normal move is answered with error=0 once the simulated head stops.
    Finished f = move(30, 20);
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("error=0"), std::string::npos) << f.out;

    // After "fault 2" reaches the simulator, the next move is answered with error=1, while the
    // peer itself still exits 0.
    command("fault 2");
    f = move(60, 40);
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("error=1"), std::string::npos) << f.out;
}

}  // namespace
}  // namespace talvane
