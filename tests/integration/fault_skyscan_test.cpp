// A SkyScan head unplugged in the middle of a move: its pseudo-terminal's master side closes
// under the link. The move ends with an error reply to the requester, later commands fail at
// once with the link's result codes, and "Initialize SkyScan" brings the head back once one
// answers again on the same port name.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fstream>
#include <regex>

#include "app/manual_controls.h"
#include "sim/skyscan_pty.h"
#include "skyscan_fixture.h"
#include "station_rig.h"
#include "support/line_timing.h"
#include "support/log_assertions.h"
#include "support/process.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

class FaultSkyScan : public ::testing::Test {
protected:
    explicit FaultSkyScan(SkyScanSimModel model = SkyScanSimModel::SmartMotor)
        : rig("quenar-skyscan", settings(port, model)) {
        plugIn(slowHead(model));
        rig.log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
    }

    static std::string settings(const std::string& port, SkyScanSimModel model) {
        return "PHCommPort \"" + port + "\"\nSkyScan_model " + (model == SkyScanSimModel::SkyScan4 ? "4" : "2") +
               test::roomyLineSettings() + "checkTime_SkyScan 500\nmaxWait_SkyScan 60";
    }
    static SkyScanSimOptions slowHead(SkyScanSimModel model) {
        SkyScanSimOptions o = test::fastSim(model);
        o.speedDegPerSec = 1;  // a move of some degrees is still running at the next checks
        return o;
    }
    // The port name stays; the device behind it is a new pseudo-terminal each time.
    void plugIn(const SkyScanSimOptions& options) {
        ASSERT_FALSE(devices.path.empty());
        head = std::make_unique<SkyScanServer>(options);
        ASSERT_TRUE(head->ok()) << head->error();
        head->start();
        std::filesystem::remove(port);
        std::filesystem::create_symlink(head->deviceName(), port);
    }
    // The server goes and with it the pty's master side, as when the head's cable is pulled.
    // The name goes too, so that a later open cannot meet another test's terminal.
    void unplug() {
        head.reset();
        std::filesystem::remove(port);
    }
    // A PointingHead request as the coordinator sends it; its serial.
    std::int32_t move(double az, double ze) {
        EXPECT_TRUE(rig.send(MessageOp::PointingHead, [&](CMessage& m) {
            m.setDoubleAt(0, az);
            m.setDoubleAt(8, ze);
        }));
        return rig.lastSerial;
    }
    // "Initialize SkyScan" takes the line's time-outs from the window's own fields, whose
    // defaults are the head's real ones: the test's room goes into them first.
    void pressInitSkyScan() {
        rig.view.setFieldText(ctl::kInterCharTimeout, std::to_string(test::kCharGapMs));
        rig.view.setFieldText(ctl::kPerCharTimeout, "0");
        rig.view.setFieldText(ctl::kAddlTimeout, std::to_string(test::kAnswerRoomMs));
        rig.parts().manual().OnInitSkyScan();
    }
    // The error of the completion reply to `serial`, once the checks have ended the move.
    int moveError(std::int32_t serial) {
        for (int check = 0; check < 20; ++check) {
            rig.window.advance(500ms);
            if (const auto reply = rig.reply()) {
                EXPECT_EQ(reply->serial(), serial);
                EXPECT_EQ(reply->op(), 2);
                return reply->error();
            }
        }
        ADD_FAILURE() << "no reply to serial " << serial;
        return -1;
    }
    // The last line that starts with `prefix`; empty when there is none.
    std::string lastLine(const std::string& prefix) const {
        const std::vector<std::string> found = linesStartingWith(prefix);
        return found.empty() ? std::string() : found.back();
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }

    // The station keeps 19 characters of PHCommPort: a short directory of its own.
    static std::string shortDirectory() {
        char pattern[] = "/tmp/ssXXXXXX";
        return mkdtemp(pattern) ? pattern : "";
    }
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd() { std::filesystem::remove_all(path); }
    };
    const RemovedAtEnd devices{shortDirectory()};
    const std::string port = devices.path + "/head";
    std::unique_ptr<SkyScanServer> head;
    test::StationRig rig;
    std::vector<std::string> lines;
};

class FaultSkyScan4 : public FaultSkyScan {
protected:
    FaultSkyScan4() : FaultSkyScan(SkyScanSimModel::SkyScan4) {}
};

TEST_F(FaultSkyScan, AHeadUnpluggedMidMoveFailsTheMoveAndIsBackAfterInitialisation) {
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    ASSERT_TRUE(test::ContainsInOrder(lines, {"SkyScan initialization result=0"}));

    const std::int32_t interrupted = move(60, 30);
    rig.window.advance(500ms);
    ASSERT_FALSE(rig.reply()) << "the head is still moving";
    unplug();
    lines.clear();
    EXPECT_EQ(moveError(interrupted), 1);
    // The first command of the check finds the line hung up (EIO) and the query stops there;
    // the status words never came, which counts as a fault of both motors.
    EXPECT_TRUE(test::ContainsInOrder(lines, {"Check angles", "listen_skyscan result=5 from ByChars \"\xB9RW(0) \"",
                                              "Error condition: state=-6 motor 1  Status=FFFFFFFF FFFFFFFF",
                                              "Error condition: state=-6 motor 2  Status=FFFFFFFF FFFFFFFF"}));
    EXPECT_EQ(rig.window.timerCount(), 1) << "only timer 1 is left; the check timer has gone";

    // Without a head every later move fails at its first command and at its first check.
    const std::int32_t unplugged = move(10, 10);
    EXPECT_EQ(lastLine("point_skyscan result="), "point_skyscan result=5");
    EXPECT_EQ(moveError(unplugged), 1);
    EXPECT_EQ(linesStartingWith("Check angles").size(), 2u);
    // Homing and the State report meet the same dead line and say so.
    rig.parts().manual().OnHomeSkyScan();
    EXPECT_EQ(lastLine("SkyScan home response="), "SkyScan home response=5");
    ASSERT_TRUE(rig.send(MessageOp::State));
    EXPECT_TRUE(rig.reply()) << "the State request is answered";
    EXPECT_NE(lastLine("PH type=1 ").find("Err=5 Statuses=ff ff"), std::string::npos);

    // "Initialize SkyScan" with nothing on the port: the open fails (ENOENT), and so do the
    // moves after it, now with the code of a port whose opening failed.
    pressInitSkyScan();
    EXPECT_EQ(lastLine("SkyScan manual initialization result="),
              "SkyScan manual initialization result=21");
    const std::int32_t noPort = move(10, 10);
    EXPECT_EQ(lastLine("point_skyscan result="), "point_skyscan result=1");
    EXPECT_EQ(moveError(noPort), 1);

    // A head on the same port name again: initialised by the button, it moves and answers.
    plugIn(test::fastSim());
    pressInitSkyScan();
    EXPECT_EQ(lastLine("SkyScan manual initialization result="),
              "SkyScan manual initialization result=0");
    const std::int32_t recovered = move(45, 20);
    EXPECT_EQ(lastLine("point_skyscan result="), "point_skyscan result=0");
    EXPECT_EQ(moveError(recovered), 0);
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

// The SkyScan4 controller's immediate reply cannot come from a dead line, which reads as 0:
// the move seems started, and its first check, whose position query fails, ends it.
TEST_F(FaultSkyScan4, AnUnpluggedControllerFailsTheMoveAtItsFirstCheck) {
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    ASSERT_TRUE(test::ContainsInOrder(lines, {"SkyScan initialization result=0"}));
    for (const bool midMove : {true, false}) {  // unplugged during the move, then before it
        const std::int32_t serial = move(60, 30);
        if (midMove) unplug();
        EXPECT_EQ(lastLine("point_skyscan result="), "point_skyscan result=0");
        EXPECT_EQ(moveError(serial), 1);
        EXPECT_TRUE(test::ContainsInOrder(lines, {"SkyScan position report has incorrect format",
                                                  "Skyscan4 query error -2"}));
        lines.clear();
    }
}

// A line that stops taking bytes (a stalled USB adapter) in the middle of a move. Each write
// gives up after its bound (1 s and ten bit times a byte at 9600 baud) with a line that says
// so; the command then fails as after any failed write: no echo (10000) for a SmartMotor
// command, no reply for a SkyScan4 line. The move is answered with error 1, the station
// answers the next request at once, and once the line moves again so does the head.
TEST_F(FaultSkyScan, AStalledLineFailsTheMoveWithinTheWriteBoundAndTheStationAnswers) {
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    ASSERT_TRUE(test::ContainsInOrder(lines, {"SkyScan initialization result=0"}));
    const std::string timedOut = "Write to port " + port + " timed out after 1001 ms: 0 of 1 bytes written";

    const std::int32_t interrupted = move(60, 30);
    rig.window.advance(500ms);
    ASSERT_FALSE(rig.reply()) << "the head is still moving";
    ASSERT_EQ(head->control("stall on"), "");
    lines.clear();
    EXPECT_EQ(moveError(interrupted), 1);
    // The status command's first byte (the address) is all that is tried.
    EXPECT_TRUE(test::ContainsInOrder(lines, {"Check angles", timedOut,
                                              "listen_skyscan result=10000 from ByChars \"\xB9RW(0) \"",
                                              "Error condition: state=-6 motor 1  Status=FFFFFFFF FFFFFFFF"}));
    EXPECT_EQ(linesStartingWith("Write to port ").size(), 1u);
    ASSERT_TRUE(rig.send(MessageOp::Identify));
    EXPECT_TRUE(rig.reply()) << "Identify is answered after the failed write";

    // A move asked for while the line is stalled fails at its first command and first check.
    lines.clear();
    const std::int32_t stalled = move(10, 10);
    EXPECT_EQ(lastLine("point_skyscan result="), "point_skyscan result=10000");
    EXPECT_EQ(moveError(stalled), 1);
    EXPECT_EQ(linesStartingWith("Write to port ").size(), 2u);

    ASSERT_EQ(head->control("stall off"), "");
    ASSERT_EQ(head->control("speed 1000000"), "");
    const std::int32_t recovered = move(45, 20);
    EXPECT_EQ(lastLine("point_skyscan result="), "point_skyscan result=0");
    EXPECT_EQ(moveError(recovered), 0);
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

// The SkyScan4 controller's line commands go out in one write: "P?" and CR, three bytes.
TEST_F(FaultSkyScan4, AStalledLineFailsTheMoveAtItsFirstCheck) {
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    ASSERT_TRUE(test::ContainsInOrder(lines, {"SkyScan initialization result=0"}));
    const std::int32_t serial = move(60, 30);
    ASSERT_EQ(head->control("stall on"), "");
    lines.clear();
    EXPECT_EQ(moveError(serial), 1);
    const std::string timedOut = "Write to port " + port + " timed out after 1003 ms: 0 of 3 bytes written";
    EXPECT_TRUE(test::ContainsInOrder(lines, {"Check angles", timedOut,
                                              "SkyScan position report has incorrect format",
                                              "Skyscan4 query error -2"}));
    ASSERT_TRUE(rig.send(MessageOp::Identify));
    EXPECT_TRUE(rig.reply()) << "Identify is answered after the failed write";

    ASSERT_EQ(head->control("stall off"), "");
    lines.clear();
    const std::int32_t recovered = move(45, 20);
    EXPECT_EQ(moveError(recovered), 0);
    EXPECT_TRUE(linesStartingWith("Write to port ").empty());
}

// The same as processes: skyscan-sim killed while a headless Talvane supervises a move that a
// coordinator (talvane-peer) asked for. Talvane answers the move with an error, answers later
// requests, and ends normally.
TEST(FaultSkyScanProcesses, TalvaneAnswersAndRunsOnWhenTheSimulatorDiesMidMove) {
    test::TempDir station;
    test::Process sim(station.path(), {std::string(TALVANE_BIN_DIR) + "/src/skyscan-sim", "--speed", "1", "--value-gap",
                                         std::to_string(test::kValueGapMs)});
    ASSERT_TRUE(test::waitForOutput(sim, "/dev/"));
    const std::string device = sim.stdoutSoFar().substr(0, sim.stdoutSoFar().find('\n'));
    std::string text = test::withRoomyLine(test::readFile(test::exampleControlFile("quenar-skyscan")));
    text = std::regex_replace(text, std::regex("PHCommPort +\"[^\"]*\""), "PHCommPort \"" + device + "\"");
    std::ofstream(station.file("TalvaneControlFile.txt")) << text;
    ASSERT_EQ(test::Process(station.path(), {test::kPeer, "--create", "-e", "status"}).wait().status, 0);
    test::Process talvane(station.path(), {test::kTalvane, "--headless", "--sim", "/dev/null"});
    ASSERT_TRUE(test::waitForOutput(talvane, "SkyScan initialization result=0")) << talvane.stdoutSoFar();
    const auto request = [&](const std::string& send, const std::string& wait) {
        return test::Process(station.path(), {test::kPeer, "--timeout", "20000", "-e", send, "-e", wait});
    };

    test::Process interrupted = request("send talvane PointingHead f64@0=60 f64@8=30", "wait op=2 serial=last");
    ASSERT_TRUE(test::waitForOutput(talvane, "Msec=0 ")) << "the move is being checked";
    sim.signal(SIGKILL);
    test::Finished f = interrupted.wait();
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("error=1"), std::string::npos) << f.out;

    f = request("send talvane PointingHead f64@0=10 f64@8=10", "wait op=2 serial=last").wait();
    EXPECT_NE(f.out.find("error=1"), std::string::npos) << f.out;
    f = request("send talvane Identify", "wait op=talvane.Identify serial=last").wait();
    EXPECT_EQ(f.status, 0) << f.out << f.err;

    const std::string log = talvane.stdoutSoFar();
    EXPECT_NE(log.find("listen_skyscan result=5 from ByChars"), std::string::npos) << log;
    EXPECT_NE(log.find("point_skyscan result=5"), std::string::npos) << log;
    talvane.signal(SIGTERM);
    f = talvane.wait();
    EXPECT_EQ(f.status, 0) << f.err;
    test::Process(station.path(), {test::kPeer, "--cleanup", "-e", "status"}).wait();
}

// The same stall between processes: skyscan-sim stops taking bytes while a headless Talvane
// supervises a move. An Identify sent during the stall is answered (between two bounded
// writes at the latest), the move gets its error reply, and after the stall the head moves.
TEST(FaultSkyScanProcesses, TalvaneAnswersDuringAStallAndTheMoveFails) {
    test::TempDir station;
    const std::string control = station.file("control");
    test::Process sim(station.path(),
                      {std::string(TALVANE_BIN_DIR) + "/src/skyscan-sim", "--speed", "1", "--control", control,
                       "--value-gap", std::to_string(test::kValueGapMs)});
    ASSERT_TRUE(test::waitForOutput(sim, "/dev/"));
    const std::string device = sim.stdoutSoFar().substr(0, sim.stdoutSoFar().find('\n'));
    std::string text = test::withRoomyLine(test::readFile(test::exampleControlFile("quenar-skyscan")));
    text = std::regex_replace(text, std::regex("PHCommPort +\"[^\"]*\""), "PHCommPort \"" + device + "\"");
    std::ofstream(station.file("TalvaneControlFile.txt")) << text;
    ASSERT_EQ(test::Process(station.path(), {test::kPeer, "--create", "-e", "status"}).wait().status, 0);
    test::Process talvane(station.path(), {test::kTalvane, "--headless", "--sim", "/dev/null"});
    ASSERT_TRUE(test::waitForOutput(talvane, "SkyScan initialization result=0")) << talvane.stdoutSoFar();
    const auto request = [&](const std::string& send, const std::string& wait) {
        return test::Process(station.path(), {test::kPeer, "--timeout", "20000", "-e", send, "-e", wait});
    };
    const auto simControl = [&](const std::string& line) { std::ofstream(control) << line << "\n"; };

    test::Process stalled = request("send talvane PointingHead f64@0=60 f64@8=30", "wait op=2 serial=last");
    ASSERT_TRUE(test::waitForOutput(talvane, "Msec=0 ")) << "the move is being checked";
    simControl("stall on");
    test::Process identify = request("send talvane Identify", "wait op=talvane.Identify serial=last");
    test::Finished f = identify.wait();
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_TRUE(test::waitForOutput(talvane, "Write to port " + device + " timed out after 1001 ms: 0 of 1 bytes"))
        << talvane.stdoutSoFar();
    f = stalled.wait();
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_NE(f.out.find("error=1"), std::string::npos) << f.out;

    simControl("stall off");
    simControl("speed 1000000");
    f = request("send talvane PointingHead f64@0=10 f64@8=10", "wait op=2 serial=last").wait();
    EXPECT_NE(f.out.find("error=0"), std::string::npos) << f.out;

    const std::string log = talvane.stdoutSoFar();
    EXPECT_NE(log.find("listen_skyscan result=10000 from ByChars"), std::string::npos) << log;
    talvane.signal(SIGTERM);
    f = talvane.wait();
    EXPECT_EQ(f.status, 0) << f.err;
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait().status, 0);
    test::Process(station.path(), {test::kPeer, "--cleanup", "-e", "status"}).wait();
}

}  // namespace
}  // namespace talvane
