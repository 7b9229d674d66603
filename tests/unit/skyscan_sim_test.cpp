// The simulated SkyScan heads' protocol logic on the simulator's own clock (no pty): what
// goes out when, the fault switches, the EEPROM records, the control lines and the command
// line of skyscan-sim.

#include "sim/skyscan_simulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/skyscan_options.h"
#include "sim/skyscan_smartmotor.h"

namespace talvane {
namespace {

// Multi-value answers are spaced 100 ms apart on the simulator clock, as the counts-per-revolution
// test shows. The model is left at its default, whose motor pair smartMotors() returns.
SkyScanSimOptions smartMotors() {
    SkyScanSimOptions o;
    o.valueGapMs = 100;
    return o;
}

TEST(SkyScanSim, EchoesComeBeforeTheReplyAndASlowEchoHoldsBackBoth) {
    SkyScanSimulator sim(smartMotors());
    sim.receive("\x81RP ", 0);
    EXPECT_EQ(sim.takeDue(0), "\x81RP 0\r");

    // slow-echo 30 delays echo and reply together: received at 100, nothing is due at 129 and both
    // come at 130.
    ASSERT_EQ(sim.control("slow-echo 30", 0), "");
    sim.receive("\x82RP ", 100);
    EXPECT_EQ(sim.takeDue(129), "");
    EXPECT_EQ(sim.takeDue(130), "\x82RP 12000\r");
    // Once everything due has been taken, nothing else is scheduled.
    EXPECT_EQ(sim.nextDue(), std::nullopt);
}

TEST(SkyScanSim, CountsPerRevolutionComeAsThreeValuesApart) {
    SkyScanSimulator sim(smartMotors());
    // The first value follows the echo at once; the next two come one value gap later each, at 100
    // and 200.
    sim.receive("\x82GOSUB1 ", 0);
    EXPECT_EQ(sim.takeDue(0), "\x82GOSUB1 4000\r");
    EXPECT_EQ(sim.nextDue(), 100);
    EXPECT_EQ(sim.takeDue(100), "2000\r");
    EXPECT_EQ(sim.takeDue(200), "24000\r");
}

TEST(SkyScanSim, MovesTakeTimeAtTheSetSpeedAndShowInTheStatusWord) {
    SkyScanSimulator sim(smartMotors());  // 30 degrees a second
    sim.receive("\x81" "a=3000 GOSUB4 ", 0);  // 45 degrees: 1.5 s
    SmartMotorPair& pair = *sim.smartMotors();
    EXPECT_EQ(pair.status(1, 0), SmartMotorPair::kStatusReady5 | SmartMotorPair::kMotionBit5);
    // 3000 counts at 24000 a revolution is 45 degrees, so the move ends at 1500 ms; halfway
    // through, the position is halfway too.
    EXPECT_EQ(pair.position(1, 750), 1500);
    EXPECT_EQ(pair.status(1, 1500), SmartMotorPair::kStatusReady5);
    EXPECT_EQ(pair.position(1, 2000), 3000);
    EXPECT_EQ(pair.status(2, 0), SmartMotorPair::kStatusReady5);  // the other motor never moved

    // "fault 2" sets the fault bit on motor 2 only.
    ASSERT_EQ(sim.control("fault 2", 0), "");
    EXPECT_EQ(pair.status(2, 0) & SmartMotorPair::kFaultBit, SmartMotorPair::kFaultBit);
    EXPECT_EQ(pair.status(1, 2000) & SmartMotorPair::kFaultBit, 0);
}

TEST(SkyScanSim, EepromHoldsAValidAxisRecordAndStoresLongwords) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The checksum is checked against its value for the nine ASCII digits 1 to 9.
    EXPECT_EQ(simAxisDataCrc(check, sizeof check), 0x2189);

    // The record is indexed by 32-bit longwords (15 of them, 60 bytes). It starts with "KTW" and
    // NUL, holds the axis in byte 8, and ends with the checksum of the first 56 bytes in longword
    // 14.
    const auto record = simAxisDataRecord(2);
    std::uint8_t bytes[60];
    std::memcpy(bytes, record.data(), sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, "KTW", 4), 0);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(static_cast<std::uint32_t>(record[14]), simAxisDataCrc(bytes, 56));

    SkyScanSimulator sim(smartMotors());
    sim.receive("\x82j=0 GOSUB10 ", 0);
    EXPECT_EQ(sim.takeDue(0), "\x82j=0 GOSUB10 5723211\r");  // "KTW" and NUL, little-endian
    // GOSUB11 stores k at address j, and the GOSUB10 after it reads the value back.
    sim.receive("\x82j=40 k=-7 GOSUB11 GOSUB10 ", 0);
    EXPECT_EQ(sim.takeDue(0), "\x82j=40 k=-7 GOSUB11 GOSUB10 -7\r");
}

TEST(SkyScanSim, FaultSwitches) {
    SkyScanSimulator sim(smartMotors());
    // With garbage on, the echo is kept, but the 9-byte reply holds no digit, slash or CR, so it
    // can't parse as an answer.
    ASSERT_EQ(sim.control("garbage on", 0), "");
    sim.receive("\x81RSP ", 0);
    const std::string out = sim.takeDue(0);
    ASSERT_EQ(out.size(), 5u + 9u);
    EXPECT_EQ(out.substr(0, 5), "\x81RSP ");  // the echo is kept
    EXPECT_EQ(out.substr(5).find_first_of("0123456789/\r"), std::string::npos);

    ASSERT_EQ(sim.control("garbage off", 0), "");
    ASSERT_EQ(sim.control("silent on", 0), "");
    sim.receive("\x81RSP ", 10);
    EXPECT_EQ(sim.takeDue(10), "");
    // The one command recorded is the first RSP; a silenced command is neither echoed nor
    // answered.
    EXPECT_EQ(sim.commands().size(), 1u);  // nothing reached the motors

    ASSERT_EQ(sim.control("silent off", 0), "");
    ASSERT_EQ(sim.control("unsolicited 500", 0), "");
    EXPECT_EQ(sim.takeDue(499), "");
    // With unsolicited 500, one copy of the text is due at 500 and another at 1000, so both are
    // taken at 1000.
    EXPECT_EQ(sim.takeDue(1000), std::string(kSimUnsolicitedText) + kSimUnsolicitedText);
    ASSERT_EQ(sim.control("say hello", 1000), "");
    EXPECT_EQ(sim.takeDue(1000), "hello\r");
}

TEST(SkyScanSim, SkyScan4AnswersLinesAndHomesLater) {
    SkyScanSimOptions o;
    o.model = SkyScanSimModel::SkyScan4;
    o.homeTimeMs = 2000;
    SkyScanSimulator sim(o);
    sim.receive("C1?\rP(10,-20)\rP?\rS?\r", 0);
    // The SkyScan4 answers one line per command: the position query still reads zero, because the
    // move to (10, −20) takes time.
    EXPECT_EQ(sim.takeDue(0), "-350\r0\r0.000,0.000\r5\r");
    sim.receive("P?\rP(1,x)\rZ\r", 1000);
    // By 1000 ms the move is done; "P(1,x)" and the unknown "Z" get their own answers.
    EXPECT_EQ(sim.takeDue(1000), "10.000,-20.000\r1\r-1\r");
    sim.receive("H!\r", 1000);
    EXPECT_EQ(sim.takeDue(1000), "0\r");
    EXPECT_EQ(sim.takeDue(2999), "");
    // Homing answers 0 at once; its homed message comes after homeTimeMs, at 1000 + 2000.
    EXPECT_EQ(sim.takeDue(3000), std::string(kSimSkyScan4Homed));
    ASSERT_EQ(sim.control("fault both", 3000), "");
    sim.receive("S?\r", 3000);
    // With both motors faulted, the status answer becomes 0.
    EXPECT_EQ(sim.takeDue(3000), "0\r");
}

TEST(SkyScanSim, ControlLinesAreCheckedBeforeTheyApply) {
    SkyScanSimulator sim(smartMotors());
    const std::vector<std::string> bad = {"silent maybe", "fault 3",        "unsolicited 0", "speed -1",
                                          "position 3 5", "position 1 x",  "p-reply 12",    "warp 9",
                                          "stall maybe"};
    // Each bad line is refused with a message and changes nothing: faultMotors stays 0 even though
    // "fault 3" was tried.
    for (const std::string& line : bad) EXPECT_NE(sim.control(line, 0), "") << line;
    EXPECT_EQ(sim.faults().faultMotors, 0);
    EXPECT_EQ(sim.control("position 2 -3000", 0), "");
    EXPECT_EQ(sim.smartMotors()->position(2, 0), -3000);
}

TEST(SkyScanSimCommandLine, OptionsAndTheirErrors) {
    const SkyScanSimCommandLine good = parseSkyScanSimArgs(
        {"--skyscan4", "--speed=12.5", "--firmware", "5,4", "--revision", "90", "--fault", "both", "--stuck",
         "--stall", "--unsolicited", "250", "--link", "/tmp/x", "--control=/tmp/y", "--config", "1,2,3"});
    ASSERT_EQ(good.error, "");
    EXPECT_EQ(good.options.model, SkyScanSimModel::SkyScan4);
    EXPECT_DOUBLE_EQ(good.options.speedDegPerSec, 12.5);
    // "5,4" gives the first motor firmware 5 and the second not.
    EXPECT_EQ(good.options.firmware5, (std::array<bool, 2>{true, false}));
    // A single revision value is applied to both motors.
    EXPECT_EQ(good.options.revision, (std::array<int, 2>{90, 90}));
    // "both" sets the fault mask for both motors, 3.
    EXPECT_EQ(good.options.faults.faultMotors, 3);
    EXPECT_TRUE(good.options.faults.stuck);
    EXPECT_TRUE(good.options.faults.stalled);
    EXPECT_EQ(good.options.faults.unsolicitedMs, 250);
    EXPECT_EQ(good.link, "/tmp/x");
    EXPECT_EQ(good.control, "/tmp/y");
    EXPECT_EQ(good.options.configItems, (std::array<int, 3>{1, 2, 3}));

    // The bad cases are an unknown model, a zero speed, a firmware other than 5 or 4, a missing
    // value, an unknown option, two config items where three are needed, and a value given to a
    // flag.
    const std::vector<std::vector<std::string>> bad = {
        {"--model", "lx200"}, {"--speed", "0"}, {"--firmware", "6"}, {"--link"},
        {"--frobnicate"},     {"--config", "1,2"}, {"--silent=yes"},
    };
    for (const auto& args : bad) EXPECT_NE(parseSkyScanSimArgs(args).error, "") << args[0];
}

}  // namespace
}  // namespace talvane
