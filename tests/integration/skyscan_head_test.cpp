// The SkyScan motor commands against the simulated heads on a real pseudo-terminal: what is
// sent to which motor, how replies are read, the per-motor tables, the zenith reduction, the
// SkyScan4 result codes, and homing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "skyscan_fixture.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// Both fixtures are the plain rig, so the SmartMotor tests and the SkyScan4 tests can be filtered
// apart.
class SkyScanSmartMotor : public test::SkyScanRig {};
class SkyScanFour : public test::SkyScanRig {};

// Each motor's firmware flag and software revision choose the commands its query sends. A
// firmware5 motor sends RW(0) first. Motor 2 sends RP at revision 91 but Rzz at 92 and 95. Motor
// 2's masks follow its firmware flag: 0x0004 and 0x02E8 with it, 0x0001 and 0x00F0 without it.
TEST_F(SkyScanSmartMotor, FirmwareAndRevisionChooseEachMotorsCommands) {
    struct Case {
        std::array<bool, 2> firmware5;
        std::array<int, 2> revision;
        std::vector<std::string> query;  // commands of one query, in order
        std::int32_t motionMask2, faultMask2;
    };
    const Case cases[] = {
        {{true, false}, {40, 91}, {"1:RW(0)", "1:RPA", "2:RS", "2:RP"}, 0x0001, 0x00F0},
        {{true, true}, {40, 92}, {"1:RW(0)", "1:RPA", "2:RW(0)", "2:Rzz"}, 0x0004, 0x02E8},
        {{false, false}, {5, 95}, {"1:RS", "1:RP", "2:RS", "2:Rzz"}, 0x0001, 0x00F0},
    };
    for (const Case& c : cases) {
        SkyScanSimOptions o = test::fastSim();
        o.firmware5 = c.firmware5;
        o.revision = c.revision;
        // Each case restarts the simulator through startHead. Clearing the lines keeps the logged
        // checks to this case's start.
        lines.clear();
        ASSERT_EQ(startHead(o), 0);
        EXPECT_EQ(head.motionMask(2), c.motionMask2);
        EXPECT_EQ(head.faultMask(2), c.faultMask2);
        EXPECT_TRUE(logged("SkyScan SmartMotor 2 sw rev=" + std::to_string(c.revision[1])));
        // A revision below 10 shows what the motor answered.
        EXPECT_EQ(logged("SkyScan SmartMotor 2 response was=" + std::to_string(c.revision[1]) + "\r"),
                  c.revision[1] < 10);
        // Only the query's own commands are compared, in the order they were sent.
        forgetCommands();
        float az = 0, ze = 0;
        std::int32_t s1 = 0, s2 = 0;
        EXPECT_EQ(head.QuerySkyScan(az, ze, s1, s2), 0);
        EXPECT_EQ(commandsReceived(), c.query);
        EXPECT_FLOAT_EQ(ze, 0.0f);  // parked at the middle of the zenith range
    }
}

// A USB adapter is best named by its link under /dev/serial/by-id, a path always longer than a
// COM name: the whole path is opened, and the log names it.
TEST_F(SkyScanSmartMotor, ALongDevicePathIsOpenedWhole) {
    // The simulator is started by hand so that InitSkyScan gets the symlink and not the device.
    // portName must then report the symlink path itself, not its target.
    sim = std::make_unique<SkyScanServer>(test::fastSim());
    ASSERT_TRUE(sim->ok()) << sim->error();
    sim->start();
    test::TempDir dir;
    const std::string byId = dir.file("usb-FTDI_FT232R_USB_UART_A9M9DV3R-if00-port0");
    std::filesystem::create_symlink(sim->deviceName(), byId);
    ASSERT_EQ(head.InitSkyScan(byId, false, SkyScanHeadSettings::from(params)), 0);
    EXPECT_EQ(head.portName(), byId);
    EXPECT_TRUE(logged("Init port " + byId));
}

// With both counts at 0, the head asks each motor. The zenith motor's 30000 is accepted, while the
// azimuth motor's 9000 is rejected and 24000 is used in its place.
TEST_F(SkyScanSmartMotor, CountsPerRevolutionAreAskedOnlyWhenZeroAndBelievedOnlyInRange) {
    SkyScanSimOptions o = test::fastSim();
    o.countsPerRev = {9000, 30000};
    params.azCountsPerRev = 0;
    params.zeCountsPerRev = 0;
    ASSERT_EQ(startHead(o), 0);
    EXPECT_EQ(head.azCountsPerRev(), 24000);
    EXPECT_EQ(head.zeCountsPerRev(), 30000);
    EXPECT_TRUE(logged("SkyScan SmartMotor 1 (az) counts/rev=24000"));
    EXPECT_TRUE(logged("SkyScan SmartMotor 2 (ze) counts/rev=30000"));

    // Known counts are kept, and GOSUB1 is not sent again.
    forgetCommands();
    // The counts are still 0 in params, so what keeps GOSUB1 from being sent is the counts the
    // head already holds.
    ASSERT_EQ(head.InitSkyScan(sim->deviceName(), false, SkyScanHeadSettings::from(params)), 0);
    // substr(2) drops the "m:" prefix. This holds only for single-digit addresses.
    for (const std::string& command : commandsReceived()) EXPECT_NE(command.substr(2), "GOSUB1");
}

// The third argument is sent to each motor as e before its target count. The azimuth count is sent
// as five digits, so 5 degrees goes out as 00333.
TEST_F(SkyScanSmartMotor, PointSendsEachMotorItsTargetCount) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    forgetCommands();
    EXPECT_EQ(head.point_skyscan(-30, 30, 0), 0);
    EXPECT_THAT(commandsReceived(), ElementsAre("1:e=0", "1:a=10000", "1:GOSUB4", "2:e=0", "2:z=14000", "2:GOSUB4"));
    EXPECT_TRUE(logged("SkyScan point: az=-30->10000  ze=30->14000  Resp=0"));
    EXPECT_TRUE(logged("Point started: ret=0"));

    forgetCommands();
    EXPECT_EQ(head.point_skyscan(5, 0, 1), 0);
    EXPECT_THAT(commandsReceived(), ElementsAre("1:e=1", "1:a=00333", "1:GOSUB4", "2:e=1", "2:z=12000", "2:GOSUB4"));

    // The head got there: the query reads the folded angles back.
    float az = 0, ze = 0;
    std::int32_t s1 = -1, s2 = -1;
    head.point_skyscan(-30, 30, 0);
    EXPECT_EQ(head.QuerySkyScan(az, ze, s1, s2), 0);
    EXPECT_FLOAT_EQ(az, 150);
    EXPECT_FLOAT_EQ(ze, -30);
    EXPECT_EQ(s1, 0x0001);  // ready, neither moving nor faulted
}

// Azimuth is held at 6000, which reads as 90 degrees, so only the zenith changes between cases.
// The log puts the reduced count beside each angle: -3000 becomes -21000 at -135 degrees, and
// 26000 becomes -2000 at 150 degrees.
TEST_F(SkyScanSmartMotor, ZenithReportsAreReducedIntoOneRevolution) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    struct Case {
        int reported;
        float zenith;
        std::string line;
    };
    const Case cases[] = {
        {-3000, -135, "SkyScan query done: ret=0  az=90<-6000  ze=-135<-21000  Statuses=0001 0001"},
        {26000, 150, "SkyScan query done: ret=0  az=90<-6000  ze=150<-2000  Statuses=0001 0001"},
    };
    control("position 1 6000");
    for (const Case& c : cases) {
        control("position 2 " + std::to_string(c.reported));
        float az = 0, ze = 0;
        std::int32_t s1 = 0, s2 = 0;
        EXPECT_EQ(head.QuerySkyScan(az, ze, s1, s2), 0);
        EXPECT_FLOAT_EQ(ze, c.zenith);
        EXPECT_TRUE(logged(c.line)) << c.line;
    }
}

// The silent head gives the link's no-echo code, 10000. The single listen_skyscan line shows that
// the point stopped at the first motor. The query then fails with the same code and leaves its
// outputs untouched.
TEST_F(SkyScanSmartMotor, ALinkErrorEndsACommandAtTheFailingMotor) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    control("silent on");
    lines.clear();
    EXPECT_EQ(head.point_skyscan(10, 10, 0), 10000);
    EXPECT_EQ(linesStartingWith("listen_skyscan result=10000 from ByChars").size(), 1u);
    EXPECT_FALSE(logged("Point started: ret=0"));

    float az = 1, ze = 2;
    std::int32_t s1 = -1, s2 = -1;
    EXPECT_EQ(head.QuerySkyScan(az, ze, s1, s2), 10000);
    EXPECT_EQ(s1, -1);
    EXPECT_FLOAT_EQ(az, 1);
}

// With the done message, each motor's HOMED reply is logged. Without it, only one "Motor n ret"
// line per motor is logged.
TEST_F(SkyScanSmartMotor, HomingWithAndWithoutTheDoneMessage) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    EXPECT_EQ(head.HomeSkyScan(true), 0);
    EXPECT_TRUE(logged("SkyScan home: resp=1"));
    EXPECT_TRUE(logged("Response from motor 1 is ret=0  str=\"HOMED\r\""));
    EXPECT_TRUE(logged("Response from motor 2 is ret=0  str=\"HOMED\r\""));

    EXPECT_EQ(head.HomeSkyScan(false), 0);
    EXPECT_THAT(linesStartingWith("Motor "), ElementsAre("Motor 1 ret=0", "Motor 2 ret=0"));
}

// The SkyScan4 model reads its identification and configuration at start, and its motion and fault
// masks are 0.
TEST_F(SkyScanFour, InitialisationReadsIdentificationAndConfiguration) {
    ASSERT_EQ(startHead(test::fastSim(SkyScanSimModel::SkyScan4)), 0);
    EXPECT_TRUE(logged("Identification string = \"SkyScan4 simulator (skyscan-sim)\""));
    EXPECT_THAT(lines, IsSupersetOf({"Azimuth Home Offset = 1200", "Zenith Home Offset = -350",
                                     "Cam interpolation mode = 1"}));
    EXPECT_EQ(head.motionMask(1), 0);
    EXPECT_EQ(head.faultMask(2), 0);
}

// Each case overrides the simulator's position or status reply, and "off" restores the head's own.
// When the position reply is bad, the angles stay -999 and the statuses -1. A status of 0 gives -4
// but still fills in the angles. Both status outputs get the same value.
TEST_F(SkyScanFour, QueryResultCodes) {
    ASSERT_EQ(startHead(test::fastSim(SkyScanSimModel::SkyScan4)), 0);
    control("position 12.5 -7.25");
    struct Case {
        const char* positionReply;  // nullptr: the head's own
        const char* statusReply;
        int result;
        float az, ze;
        std::int32_t status;
    };
    const Case cases[] = {
        {"12", nullptr, -2, -999, -999, -1},
        {"ab,cd", nullptr, -3, -999, -999, -1},
        {nullptr, "0", -4, 12.5f, -7.25f, 0},
        {nullptr, "5", 0, 12.5f, -7.25f, 0x80},
        {nullptr, "4", 0, 12.5f, -7.25f, 0x7E},
    };
    for (const Case& c : cases) {
        control(std::string("p-reply ") + (c.positionReply ? c.positionReply : "off"));
        control(std::string("s-reply ") + (c.statusReply ? c.statusReply : "off"));
        float az = -999, ze = -999;
        std::int32_t s1 = -1, s2 = -1;
        EXPECT_EQ(head.QuerySkyScan(az, ze, s1, s2), c.result);
        EXPECT_FLOAT_EQ(az, c.az);
        EXPECT_FLOAT_EQ(ze, c.ze);
        EXPECT_EQ(s1, c.status);
        EXPECT_EQ(s2, c.status);
    }
    EXPECT_TRUE(logged("SkyScan position report has incorrect format"));
    EXPECT_TRUE(logged("SkyScan failed to report position within 20 msec"));
    EXPECT_TRUE(logged("Bad status 0, or no report, from \"S?\""));
    EXPECT_TRUE(logged("SkyScan query done: ret=0  az=12.5  ze=-7.25  Status=0080"));
}

// The point returns the head's immediate reply. The query afterwards reads back the same two
// angles.
TEST_F(SkyScanFour, PointReturnsTheImmediateReply) {
    ASSERT_EQ(startHead(test::fastSim(SkyScanSimModel::SkyScan4)), 0);
    EXPECT_EQ(head.point_skyscan(10, 20.5f, 0), 0);
    EXPECT_TRUE(logged("SkyScan point: az=10  ze=20.5  Comm=\"P(10,20.5)\" RespWtd=0 Err=0"));
    EXPECT_TRUE(logged("Point started: ret=0"));
    float az = 0, ze = 0;
    std::int32_t s1 = 0, s2 = 0;
    EXPECT_EQ(head.QuerySkyScan(az, ze, s1, s2), 0);
    EXPECT_FLOAT_EQ(az, 10);
    EXPECT_FLOAT_EQ(ze, 20.5f);
}

// In fastSim the completion line comes homeTimeMs after the immediate reply, well inside the 2
// seconds allowed. The log shows its CR as <CR>.
TEST_F(SkyScanFour, HomingCompletesWhenTheLineEndsWithinTheLimit) {
    params.maxWaitHome_SkyScan = 2;
    ASSERT_EQ(startHead(test::fastSim(SkyScanSimModel::SkyScan4)), 0);
    EXPECT_EQ(head.HomeSkyScan(true), 0);
    EXPECT_TRUE(logged("SkyScan4 home started: RespWtd=1 Err=0"));
    EXPECT_TRUE(logged("SkyScan4 home complete: 17-char msg=\"HOME COMPLETE<CR>\""));
}

TEST_F(SkyScanFour, HomingFailsWithoutACompleteLine) {
    // Noise instead of the completion line: the one pass collects it, shown readable.
    params.maxWaitHome_SkyScan = 1;
    // With noise instead of the completion line, HomeSkyScan still returns 0, and the failure
    // shows only in the log.
    ASSERT_EQ(startHead(test::fastSim(SkyScanSimModel::SkyScan4)), 0);
    control("garbage on");
    EXPECT_EQ(head.HomeSkyScan(true), 0);
    EXPECT_TRUE(logged("Imm resp ended with hex 15, not CR"));
    EXPECT_TRUE(logged("SkyScan4 home failed to complete within 1 sec."));
    EXPECT_TRUE(logged("Received so far: 29-char msg=\"<15>x\xFE#<00>?<1B>q<7F>K<15>x\xFE#\""));

    // A limit of 0 allows no pass, so nothing is collected and no "Received so far" line is
    // written.
    params.maxWaitHome_SkyScan = 0;  // no pass at all
    // The changed limit reaches the head here only through setSettings.
    head.setSettings(SkyScanHeadSettings::from(params));
    control("garbage off");
    lines.clear();
    EXPECT_EQ(head.HomeSkyScan(true), 0);
    EXPECT_TRUE(logged("SkyScan4 home started: RespWtd=1 Err=0"));
    EXPECT_TRUE(logged("SkyScan4 home failed to complete within 0 sec."));
    EXPECT_TRUE(linesStartingWith("Received so far").empty());
}

}  // namespace
}  // namespace talvane
