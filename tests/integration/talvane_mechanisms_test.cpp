// Mechanisms, USB devices and the colour wheel of a real headless Talvane on the simulated
// station, driven by talvane-peer as the coordinator.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "vendor/fli_filter_wheel.h"
#include "support/process.h"
#include "support/station_files.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

// start() treats this text on Talvane's standard output as the sign that startup has finished, and
// no test sends a request before it appears.
constexpr const char* kRunning = "Talvane log will be written every";

// Each test gets its own temporary station directory. start() fills it and launches Talvane, and
// TearDown stops Talvane and has the peer remove the shared area.
class TalvaneStation : public ::testing::Test {
protected:
    // The order matters. The example control file is copied first, then extraControl is appended
    // to it and the sim file is written. The peer then creates the message area, and only then is
    // Talvane launched, so the area already exists when Talvane starts.
    void start(const std::string& example, const std::string& sim, const std::string& extraControl = "",
               std::vector<std::string> options = {}) {
        test::copyExampleControlFile(station.path(), example);
        // Append mode puts the extra lines after the example's own lines. An empty extraControl
        // adds nothing.
        std::ofstream(station.file("TalvaneControlFile.txt"), std::ios::app) << extraControl;
        // Opened without append, so each start replaces the sim file; an empty sim leaves an empty
        // file.
        std::ofstream(station.file("TalvaneSim.txt")) << sim;
        ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
        std::vector<std::string> args{kTalvane, "--headless"};
        // Options follow --headless; for example, {"--wheel=fli"} gives talvane --headless
        // --wheel=fli.
        args.insert(args.end(), options.begin(), options.end());
        talvane = std::make_unique<Process>(station.path(), args);
        ASSERT_TRUE(waitForOutput(*talvane, kRunning)) << talvane->stdoutSoFar();
    }
    // SIGTERM is sent only if start got as far as creating the process. The peer's clean-up runs
    // in every case, and its exit status is not checked.
    void TearDown() override {
        if (talvane) talvane->signal(SIGTERM);
        Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
    }
    // Sends a request and waits for its completion reply (op 2 with the request's serial).
    Finished request(const std::string& send) {
        // The send and the wait run in one peer process. The caller reads status for the peer's
        // own outcome and out for the error= field of the reply.
        return Process(station.path(), {kPeer, "-e", send, "-e", "wait 15000 op=2 serial=last"}).wait();
    }
    // This is a plain substring search, so hasError(f, 1) is also true when the output contains
    // error=12.
    static bool hasError(const Finished& f, int error) {
        return f.out.find("error=" + std::to_string(error)) != std::string::npos;
    }

    test::TempDir station;
    std::unique_ptr<Process> talvane;
};

TEST_F(TalvaneStation, MechanismsAnswerOnArrival) {
    // The sim file gives each of the three mechanisms a travel time and also lists the shutter and
    // relay. Every case below must complete with error=0.
    start("quenar-skyscan", "filter travel 0.3\nscene travel 0.3\nextender travel 0.3\nshutter 40021\nrelay 12001\n");
    struct Case {
        const char* send;
    } cases[] = {{"send talvane Scene i32@0=0"},
                 {"send talvane Filter i32@0=1 i32@4=2"},
                 {"send talvane Extender i32@0=1"}};
    // Each case runs its own peer process, one after the other, so the moves never overlap.
    for (const Case& c : cases) {
        const Finished f = request(c.send);
        EXPECT_EQ(f.status, 0) << c.send << "\n" << f.out << f.err;
        EXPECT_TRUE(hasError(f, 0)) << c.send << "\n" << f.out;
    }
}

TEST_F(TalvaneStation, StuckMechanismIsAnsweredWithAnError) {
    // The sim file makes the scene mechanism stick, and MaxWait_ScLaser 1 is appended to the
    // control file. A completion reply must still arrive, carrying error=1 rather than 0.
    start("quenar-skyscan", "scene travel 0.3\nfault scene stuck\n", "MaxWait_ScLaser 1\n");
    const Finished f = request("send talvane Scene i32@0=0");
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_TRUE(hasError(f, 1)) << f.out;
}

TEST_F(TalvaneStation, ShutterAndRelayRequestsSwitchTheDevices) {
    start("quenar-skyscan", "shutter 40021\nrelay 12001\n");
    // Both sends run in one peer process with no wait, so no completion is checked. The effect is
    // read from Talvane's standard output instead.
    const Finished f = Process(station.path(), {kPeer, "-e", "send talvane Shutter i32@0=0 i32@4=0", "-e",
                                                "send talvane Relay i32@0=1 i32@4=1"})
                           .wait();
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(waitForOutput(*talvane, "Shutter Laser open"));
    EXPECT_TRUE(waitForOutput(*talvane, "Relay Heater close"));
    EXPECT_TRUE(waitForOutput(*talvane, "RelayDB: func="));
}

TEST_F(TalvaneStation, ColourWheelStationMovesItsWheel) {
    start("nordal-halden-wheel", "wheel slot-time 0.1\n");
    // This is checked straight after start without waiting, so nWheels=1 must already be in the
    // startup output.
    EXPECT_NE(talvane->stdoutSoFar().find("nWheels=1"), std::string::npos) << talvane->stdoutSoFar();
    const Finished f = request("send talvane Filter i32@0=1 i32@4=3");
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_TRUE(hasError(f, 0)) << f.out;
}

TEST_F(TalvaneStation, RealWheelLibraryWithNoWheelReportsNone) {
    if (!fliLibraryBuiltIn()) GTEST_SKIP() << "built without libfli: --wheel=fli reports the library missing";
    start("nordal-halden-wheel", "", "", {"--wheel=fli"});
    // The real library, with no wheel attached, must list zero wheels with err=0. The two spaces
    // in the text must match exactly.
    EXPECT_NE(talvane->stdoutSoFar().find("FLIList err=0  nWheels=0"), std::string::npos) << talvane->stdoutSoFar();
}

}  // namespace
}  // namespace talvane

namespace talvane {
namespace {

TEST_F(TalvaneStation, PulseDrivenHeadMovesAndStateReportsIt) {
    start("nordal-halden-wheel", "");
    // The peer timeout and the wait are both 30000 rather than the 15000 used by request(), to
    // leave room for the pulse-driven move.
    Finished f = Process(station.path(), {kPeer, "--timeout", "30000", "-e",
                                          "send talvane PointingHead f64@0=150 f64@8=30 count=2", "-e",
                                          "wait 30000 op=2 serial=last", "-e", "expect error=0 count=4"})
                     .wait();
    EXPECT_EQ(f.status, 0) << f.out << f.err;

    f = Process(station.path(), {kPeer, "-e", "send talvane State", "-e", "wait op=talvane.State serial=last", "-e",
                                 "expect from=talvane count=13"})
            .wait();
    // Eleven fixed values and the station's two auxiliary sensors; the head stands where it was
    // sent, within the station's 0.2 degree tolerance (how close it lands depends on how
    // promptly the steps ran).
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    // Reads the number after "name=" at its first occurrence; for example, "azimuth=149.93" gives
    // 149.93. If the name is missing, -1000 makes the EXPECT_NEAR fail well outside the tolerance.
    const auto reported = [&](const std::string& name) {
        const std::size_t at = f.out.find(name + "=");
        return at == std::string::npos ? -1000.0 : std::strtod(f.out.c_str() + at + name.size() + 1, nullptr);
    };
    EXPECT_NEAR(reported("azimuth"), 150.0, 0.2) << f.out;
    EXPECT_NEAR(reported("zenith"), 30.0, 0.2) << f.out;
    EXPECT_TRUE(waitForOutput(*talvane, "Aux="));
}

// The same move asked by name: the peer ties the completion to it and shows where it ended.
TEST_F(TalvaneStation, PulseDrivenHeadCompletionDecodedByName) {
    start("nordal-halden-wheel", "");
    // The same target as above, given as named fields az= and ze= instead of typed offsets.
    const Finished f = Process(station.path(), {kPeer, "--timeout", "30000", "-e", "send talvane PointingHead az=150 ze=30",
                                                "-e", "wait 30000 op=2 serial=last"})
                           .wait();
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    // Matched exactly, including the two leading spaces, and the search for the positions below
    // starts from here.
    const std::size_t at = f.out.find("  completion of PointingHead: error=0 (the move ended) azIterations=");
    ASSERT_NE(at, std::string::npos) << f.out;
    const std::size_t azimuth = f.out.find(" azimuth=", at);
    const std::size_t zenith = f.out.find(" zenith=", at);
    ASSERT_NE(zenith, std::string::npos) << f.out;
    // The offsets 9 and 8 are the lengths of " azimuth=" and " zenith=", so strtod starts at the
    // first digit.
    EXPECT_NEAR(std::strtod(f.out.c_str() + azimuth + 9, nullptr), 150.0, 0.2) << f.out;
    EXPECT_NEAR(std::strtod(f.out.c_str() + zenith + 8, nullptr), 30.0, 0.2) << f.out;
}

}  // namespace
}  // namespace talvane
