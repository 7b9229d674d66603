// Supervision of a pointing-head move: MovePH, the check timer on the window thread's manual
// clock, every outcome of CheckAngles with its log lines, window fields and reply to Dirvo.
// The head is the simulator on a real pseudo-terminal.

#include "pointing/motion_supervision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/station_ports.h"
#include "app/station_status.h"
#include "app/window_view.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/headless_window_thread.h"
#include "platform/shared_memory.h"
#include "skyscan_fixture.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Each test gets a fresh 64 KiB message area, a check every 500 ms (the first check in these tests
// comes at 500 ms) and a time limit of 10 unless a test changes params first.
class SkyScanSupervision : public test::SkyScanRig {
protected:
    SkyScanSupervision() {
        // Removes an area left by an earlier test with the same name, so Create starts from
        // nothing.
        NamedSharedMemory::unlink(CMessageArea::kAreaName);
        EXPECT_EQ(area.Create(65536, CMessageArea::kAreaName), 0);
        area.Reset();
        params.checkTime_SkyScan = 500;
        params.maxWait_SkyScan = 10;
    }
    ~SkyScanSupervision() override { NamedSharedMemory::unlink(CMessageArea::kAreaName); }

    // A request's move (serial given) or the window's manual move (serial 0).
    void move(double az, double ze, std::int32_t serial) {
        // Settings are read again at every move, so a change to params made in a test takes effect
        // at its next move.
        motion.setSettings(PointingMotionSettings::from(params));
        state.replySerial = serial;
        // Only a serial of 0, the window's own move, passes 1 as MovePH's last argument.
        motion.MovePH(az, ze, serial == 0 ? 1 : 0);
    }
    std::optional<CMessage> replyToDirvo() {
        CMessage m;
        // Takes the first message addressed to Dirvo; an empty queue gives nullopt.
        if (!area.DequeueFirst(toInt(ProcessId::Dirvo), m)) return std::nullopt;
        return m;
    }
    // The reply's error, after checking what every completion reply has in common.
    int replyError(std::int32_t serial) {
        const std::optional<CMessage> reply = replyToDirvo();
        if (!reply) {
            ADD_FAILURE() << "no reply for serial " << serial;
            // Returning -1 on a missing reply makes the caller's comparison with 0 or 1 fail as
            // well.
            return -1;
        }
        EXPECT_EQ(reply->serial(), serial);
        EXPECT_EQ(reply->op(), 2);
        EXPECT_EQ(reply->to(), 0);
        EXPECT_EQ(reply->from(), 2);
        EXPECT_EQ(reply->paramCount(), 0);
        // A second message for Dirvo would mean the move was answered twice.
        EXPECT_FALSE(replyToDirvo()) << "one reply only";
        return reply->error();
    }
    // One "Check angles" line is logged per check, so this counts how often the timer fired.
    std::size_t checks() const { return linesStartingWith("Check angles").size(); }

    HeadlessWindowThread window{clock};
    HeadlessView view;
    CMessageArea area;
    StatusModel status{clock};
    WindowStationEvents events{status, view};
    AreaCompletionPort completion{area};
    PointingState state;
    // Members are built in declaration order; motion comes last because it holds references to the
    // window, completion port, events and state declared above it.
    PointingMotion motion{window, log, completion, events, head, state};
};

TEST_F(SkyScanSupervision, StoppedAxesEndTheMoveAndAnswerTheRequest) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    // The log then shows azimuthOffset 180 and zenithSign -1: the head is sent 150 (-30 + 180) and
    // -30 (30 × -1), the values the first check reads back.
    move(-30, 30, 77);
    EXPECT_TRUE(logged("Move0 PH to az=-3.000000e+01 (-3.000000e+01)  zen=3.000000e+01 (3.000000e+01)"));
    EXPECT_TRUE(logged("point_skyscan result=0"));
    EXPECT_DOUBLE_EQ(state.azimuthOffset, 180);
    EXPECT_DOUBLE_EQ(state.zenithSign, -1);

    // At 499 ms the check timer has not fired; the next millisecond fires it.
    window.advance(499ms);
    EXPECT_EQ(checks(), 0u);
    window.advance(1ms);
    EXPECT_TRUE(logged("Msec=0  True Az=150  Ze=-30  Az status=0001  Ze status=0001"));
    EXPECT_EQ(replyError(77), 0);
    EXPECT_TRUE(logged("Message to Dirvo queued w/err=0: serial=77 error=0"));
    // The head's (150, -30) is the station's (-30, 30).
    EXPECT_EQ(view.fieldText(1033), "-30.0");
    EXPECT_EQ(view.fieldText(1034), "30.0");
    EXPECT_EQ(view.fieldText(1035), "");  // both axes had stopped at the first check

    // The finished move removed its timer: five more seconds bring no second check.
    window.advance(5s);
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(window.timerCount(), 0);
}

TEST_F(SkyScanSupervision, FaultBitsEndTheMoveWithALinePerFaultedMotor) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    struct Case {
        const char* fault;
        std::vector<std::string> lines;
    };
    // The logged state differs by which motor faulted (-2, -4, -6), and both faulted motors get a
    // line of their own.
    const Case cases[] = {
        {"1", {"Error condition: state=-2 motor 1  Status=0021 0001"}},
        {"2", {"Error condition: state=-4 motor 2  Status=0001 0021"}},
        {"both",
         {"Error condition: state=-6 motor 1  Status=0021 0021", "Error condition: state=-6 motor 2  Status=0021 0021"}},
    };
    std::int32_t serial = 100;
    for (const Case& c : cases) {
        control(std::string("fault ") + c.fault);
        // Clearing the lines keeps an earlier case's lines out of this case's comparison.
        lines.clear();
        move(10, 10, ++serial);
        window.advance(500ms);
        EXPECT_EQ(linesStartingWith("Error condition"), c.lines) << c.fault;
        EXPECT_EQ(replyError(serial), 1);
    }
}

TEST_F(SkyScanSupervision, AMoveThatNeverEndsFailsAtTheTimeLimit) {
    // With a limit of 1 and checks every 500 ms, the first check only reports the position and the
    // second gives up and answers with error 1.
    params.maxWait_SkyScan = 1;
    ASSERT_EQ(startHead(test::fastSim()), 0);
    control("stuck on");
    move(10, 10, 5);
    window.advance(500ms);
    EXPECT_FALSE(replyToDirvo());
    EXPECT_EQ(view.fieldText(1035), "0.0");
    window.advance(500ms);
    // The middle of the zenith range converts to -0, and %g shows the sign.
    EXPECT_THAT(linesStartingWith("Msec="),
                ElementsAre("Msec=0  True Az=0  Ze=-0  Az status=0005  Ze status=0005",
                            "Msec=500  True Az=0  Ze=-0  Az status=0005  Ze status=0005"));
    EXPECT_TRUE(logged("PH motion not complete after 1 sec"));
    EXPECT_EQ(view.fieldText(1035), "0.5");
    EXPECT_EQ(view.fieldText(1036), "0.5");
    EXPECT_EQ(replyError(5), 1);
}

// The status's head row: moving while checked, then still at the target, or failed (red)
// after a fault, the time limit or a head that stopped answering, until the next move.
TEST_F(SkyScanSupervision, TheHeadRowShowsAFailedMoveUntilTheNextMoveStarts) {
    params.maxWait_SkyScan = 1;
    ASSERT_EQ(startHead(test::fastSim()), 0);
    // Finds the status row keyed headMotion; a missing row gives "(no row)" so the comparison
    // fails with a readable value.
    auto head = [&] {
        for (const StatusField& f : StatusFields(status.status()))
            if (f.key == "headMotion") return std::pair{f.value, f.phase};
        return std::pair{std::string("(no row)"), MechanismPhase::Unknown};
    };
    const std::pair<std::string, MechanismPhase> failed{"move failed", MechanismPhase::Failed};
    struct Case {
        const char* control;
        const char* undo;
    } cases[] = {{"stuck on", "stuck off"}, {"fault 1", "fault off"}, {"silent on", "silent off"}};
    std::int32_t serial = 200;
    // Each case breaks the head, lets a move fail, undoes the break, and checks that the next move
    // both clears the failed row and succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        control(c.control);
        move(10, 10, ++serial);
        EXPECT_EQ(head(), std::pair(std::string("moving"), MechanismPhase::InTransition));
        window.advance(1s);
        EXPECT_EQ(replyError(serial), 1);
        EXPECT_EQ(head(), failed);
        control(c.undo);
        move(20, 20, ++serial);
        EXPECT_EQ(head().first, "moving");
        window.advance(1s);
        EXPECT_EQ(replyError(serial), 0);
        // A finished good move shows "still" with phase Unknown, not a phase of its own.
        EXPECT_EQ(head(), std::pair(std::string("still"), MechanismPhase::Unknown));
    }
}

TEST_F(SkyScanSupervision, TheLimitIsTheLowByteOfTheTimerId) {
    params.maxWait_SkyScan = 300;
    ASSERT_EQ(startHead(test::fastSim()), 0);
    control("stuck on");
    // Points the head directly, so no reply serial is set; setSettings is still needed because the
    // timer id is built from maxWait_SkyScan.
    head.point_skyscan(10, 10, 0);
    motion.setSettings(PointingMotionSettings::from(params));
    // 0x40000 + 300 is 0x4012C, whose low byte 0x2C is 44, so a limit of 300 acts as 44 seconds.
    EXPECT_EQ(motion.checkTimerId(), 0x40000u + 300u);
    // The counter is preset so that one check, called directly with the timer id instead of by the
    // clock, reaches that limit.
    state.azimuthCounter = 43500;
    motion.CheckAngles(motion.checkTimerId());
    EXPECT_TRUE(logged("PH motion not complete after 44 sec"));
}

TEST_F(SkyScanSupervision, AHeadThatStopsAnsweringShowsNoPositionAndFails) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    control("silent on");
    move(0, 0, 9);
    // Pointing a silent head gives result 10000, yet the move still goes on to its first check.
    EXPECT_TRUE(logged("point_skyscan result=10000"));
    window.advance(500ms);
    EXPECT_EQ(view.fieldText(1033), "???");
    EXPECT_EQ(view.fieldText(1034), "???");
    EXPECT_EQ(linesStartingWith("Error condition").size(), 2u);
    EXPECT_TRUE(logged("Error condition: state=-6 motor 1  Status=FFFFFFFF FFFFFFFF"));
    EXPECT_EQ(replyError(9), 1);
}

TEST_F(SkyScanSupervision, AHeadNeverInitialisedIsAFailureNotASuccess) {
    // No head (PHType 2): the port was never opened and the motor tables are empty, so no
    // mask would see the missing status words; they still count as faults.
    params.PHType = 2;
    // No startHead here: the move runs against a head that was never started.
    move(0, 0, 4);
    EXPECT_TRUE(logged("point_skyscan result=6"));
    window.advance(500ms);
    EXPECT_TRUE(logged("Error condition: state=-6 motor 2  Status=FFFFFFFF FFFFFFFF"));
    EXPECT_EQ(replyError(4), 1);
}

// A SkyScan4 move ends at its first check; a well-formed position answers 0, while an unreadable
// reply ("ab,cd") makes the query return -3 and the move answer error 1.
TEST_F(SkyScanSupervision, SkyScan4EndsAtTheFirstQueryWhateverItsAnswer) {
    ASSERT_EQ(startHead(test::fastSim(SkyScanSimModel::SkyScan4)), 0);
    move(10, 20, 31);
    window.advance(500ms);
    EXPECT_EQ(replyError(31), 0);
    EXPECT_EQ(view.fieldText(1033), "10.0");

    control("p-reply ab,cd");
    move(10, 20, 32);
    window.advance(500ms);
    EXPECT_TRUE(logged("Skyscan4 query error -3"));
    EXPECT_EQ(replyError(32), 1);
}

// A manual move (serial 0) is checked once and ends without a reply or any "Message to" log line.
TEST_F(SkyScanSupervision, AManualMoveEndsWithLogLinesOnly) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    move(45, 10, 0);
    window.advance(500ms);
    EXPECT_EQ(checks(), 1u);
    EXPECT_FALSE(replyToDirvo());
    EXPECT_TRUE(linesStartingWith("Message to").empty());
}

// With PHType 0 the move is posted to the window as message 1281 once per axis, wParam carrying
// the counter numbers 2 and 3; the corrections give 20 + 10 = 30 and 30 - 5 = 25, as the log
// shows.
TEST_F(SkyScanSupervision, ThePulseDrivenHeadIsHandedToItsWindowMessages) {
    params.PHType = 0;
    params.CTPlus_PHAz = 2;
    params.CTPlus_PHZe = 3;
    params.AzCorr = 10;
    params.ZeCorr = -5;
    std::vector<std::pair<unsigned, std::intptr_t>> posted;
    window.setMessageHandler([&](unsigned msg, std::intptr_t wParam, std::intptr_t) { posted.emplace_back(msg, wParam); });
    state.zenithSign = -1;
    move(20, 30, 0);
    window.processPending();
    EXPECT_THAT(posted, ElementsAre(std::pair<unsigned, std::intptr_t>{1281, 2}, std::pair<unsigned, std::intptr_t>{1281, 3}));
    EXPECT_TRUE(logged("Move1 PH to az=2.000000e+01 (3.000000e+01)  zen=3.000000e+01 (2.500000e+01)"));
    EXPECT_DOUBLE_EQ(state.azimuthOffset, 10);
    EXPECT_DOUBLE_EQ(state.zenithSign, 1);
    EXPECT_EQ(window.timerCount(), 0);
    EXPECT_TRUE(linesStartingWith("point_skyscan").empty());
}

}  // namespace
}  // namespace talvane
