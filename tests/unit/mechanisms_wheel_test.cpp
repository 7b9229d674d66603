// Filter requests on a colour wheel station: the "already there" answer, the one check at the
// shortest period after the set, and the requests the check cannot confirm.

#include <gtest/gtest.h>

#include "mechanisms_rig.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;
using test::ContainsInOrder;
using test::IsCompletion;
using test::MechanismStation;

// The fixture adds nothing of its own; `area` comes from MessageAreaFixture and each station below
// is built on it.
class MechanismsWheelTest : public test::MessageAreaFixture {};

TEST_F(MechanismsWheelTest, APositionAlreadyReachedIsAnsweredAtOnceWithTheRequest) {
    // The simulator line starts the wheel at position 2, so a request for 2 needs no move.
    MechanismStation s(area, test::wheelStation(), "wheel start 2\n");
    // Lines logged before the mark, such as the station's start-up, are left out of linesSince.
    const std::size_t mark = s.mark();
    CMessage request = s.request(ProcessId::Sifra, MessageOp::Filter, 1, 2);
    // Filter is called directly, so the reply must already be there when it returns, with no timer
    // run.
    s.mechanisms->Filter(request);
    EXPECT_EQ(s.linesSince(mark),
              (std::vector<std::string>{"Color wheel filter change from 2 to 2",
                                        "FLIGetFilterPos err=0  currentPosition=2",
                                        "FLIGetStepsRemaining err=0  RemainingSteps=0",
                                        "Filter is already there-color wheel unchanged"}));
    // Exactly one reply, carrying the request's op and serial, error 0 and the reached position 2
    // in int32At(4).
    const auto replies = s.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].op(), toInt(MessageOp::Filter));
    EXPECT_EQ(replies[0].serial(), request.serial());
    EXPECT_EQ(replies[0].error(), 0);
    EXPECT_EQ(replies[0].int32At(4), 2);
    // Only the requester is answered; no other process gets a message.
    EXPECT_TRUE(s.othersGotNothing());
    // A position already reached leaves no timer behind for a later check.
    EXPECT_EQ(s.window.timerCount(), 0);
}

// Each case gets a fresh station, so one case's simulator lines and timers cannot reach the next.
TEST_F(MechanismsWheelTest, TheOneCheckAnswersWhetherTheWheelStandsAtTheRequest) {
    struct Case {
        const char* what;
        const char* simLines;
        std::int32_t position;
        int error;
        // Matched with ContainsInOrder, so other lines may come between these.
        std::vector<std::string> lines;  // in order, from the request on
    } cases[] = {
        {"move done by the check", "", 3, 0,
         {"Color wheel filter change from 0 to 3", "FLISetFilterPos err=0  rqPosition=3",
          "FLIGetStepsRemaining err=0  RemainingSteps=0", "Check after 0.00 sec for filter wheel  DIn/CWh=0",
          "FLIGetFilterPos err=0  currentPosition=3"}},
        {"wheel still turning", "wheel slot-time 0.5\n", 2, 1,
         {"FLISetFilterPos err=0  rqPosition=2", "FLIGetStepsRemaining err=0  RemainingSteps=96",
          "Check after 0.00 sec for filter wheel  DIn/CWh=0", "FLIGetFilterPos err=0  currentPosition=0",
          "Transition of filter wheel not completed after 0 sec"}},
        {"position the wheel lacks", "", 5, 1,
         {"Color wheel filter change from 0 to 5", "Check after 0.00 sec for filter wheel  DIn/CWh=0",
          "FLIGetFilterPos err=0  currentPosition=0", "Transition of filter wheel not completed after 0 sec"}},
        {"wheel that takes the move and never turns", "wheel stuck\n", 1, 1,
         {"FLISetFilterPos err=0  rqPosition=1", "FLIGetFilterPos err=0  currentPosition=0",
          "Transition of filter wheel not completed after 0 sec"}},
        // The set records 3 as the last known position; a read that fails must not confirm it.
        {"wheel that cannot be read", "wheel fails FLIGetFilterPos\n", 3, 1,
         {"FLISetFilterPos err=0  rqPosition=3", "Check after 0.00 sec for filter wheel  DIn/CWh=0",
          "FLIGetFilterPos err=-5  currentPosition=3", "Transition of filter wheel not completed after 0 sec"}},
        {"no wheel found", "wheel count 0\n", 2, 1,
         {"Color wheel filter change from 0 to 2", "Check after 0.00 sec for filter wheel  DIn/CWh=0",
          "Transition of filter wheel not completed after 0 sec"}},
    };
    for (const Case& c : cases) {
        // A failure names the case by its `what` text.
        SCOPED_TRACE(c.what);
        MechanismStation s(area, test::wheelStation(), c.simLines);
        const std::size_t mark = s.mark();
        const std::int32_t serial = s.send(ProcessId::Dirvo, MessageOp::Filter, 1, c.position);
        // Until the check answers, the wheel record holds the request's serial; the reply later
        // carries it back.
        EXPECT_EQ(s.mechanisms->wheelRecord(0).serial, serial);
        // send only sets the position; no answer comes before the timer fires.
        EXPECT_TRUE(s.replies().empty());

        // Ten milliseconds fires the single check; whatever it reads, the request is answered then
        // with error 0 or 1 and no further check is scheduled.
        s.advance(milliseconds{10});  // the shortest period
        EXPECT_TRUE(ContainsInOrder(s.linesSince(mark), c.lines));
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        // Error 1 stands for every case where the read position is not the requested one or cannot
        // be read.
        EXPECT_TRUE(IsCompletion(replies[0], serial, c.error));
        EXPECT_EQ(s.window.timerCount(), 0);
    }
}

// Positions ride in four bits of the timer identifier.
TEST_F(MechanismsWheelTest, APositionOutside0To15IsAnsweredWithError1WithoutMoving) {
    // 16 and -1 are the nearest values on either side of 0 to 15.
    for (const std::int32_t position : {16, -1}) {
        SCOPED_TRACE(position);
        MechanismStation s(area, test::wheelStation(24));
        const std::size_t mark = s.mark();
        const std::int32_t serial = s.send(ProcessId::Dirvo, MessageOp::Filter, 1, position);
        EXPECT_TRUE(s.logged("Color wheel position " + std::to_string(position) +
                                 " is outside 0-15; transition not started",
                             mark));
        // No FLISetFilterPos line after the mark shows the wheel was never commanded.
        EXPECT_TRUE(s.linesStarting("FLISetFilterPos", mark).empty());
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        // The out-of-range request is answered at once with error 1.
        EXPECT_TRUE(IsCompletion(replies[0], serial, 1));
        // Nothing is left to check later, so no timer is armed.
        EXPECT_EQ(s.window.timerCount(), 0);
    }
}

}  // namespace
}  // namespace talvane
