// The board-driven mechanisms on the manual clock: the checks of a transition and their log
// lines, the answers to Dirvo (at once when already there, on arrival, on time-out), several
// transitions at once, the three-position changer's level output, and the requests that
// start nothing.

#include <gtest/gtest.h>

#include <cstdio>

#include "commands/dispatcher.h"
#include "mechanisms_rig.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;
using test::ContainsInOrder;
using test::IsCompletion;
using test::MechanismStation;

// MessageAreaFixture provides `area`; each test builds a MechanismStation on it, and answers land
// in its Dirvo queue.
class MechanismsTest : public test::MessageAreaFixture {};

std::string checkLine(double seconds, const char* kind, int channel) {
    // Mirrors the logged check line, with two decimals and two spaces before DIn/CWh:
    // checkLine(0.75, "filter", 1) gives "Check after 0.75 sec for filter  DIn/CWh=1".
    char text[80];
    std::snprintf(text, sizeof text, "Check after %.2f sec for %s  DIn/CWh=%d", seconds, kind, channel);
    return text;
}

// A scene selector that stays at the laser whatever it is told.
constexpr const char* kStuckAtLaser = "scene start laser\nfault scene stuck\n";

TEST_F(MechanismsTest, SkyNeverReachedIsCheckedTwentyTimesThenAnsweredWithError1) {
    // Stuck at the laser, the scene never confirms sky on input 5 within its 10 s limit.
    MechanismStation s(area, test::quenarStation(), kStuckAtLaser);
    const std::size_t mark = s.mark();
    const std::int32_t serial = s.send(ProcessId::Dirvo, MessageOp::Scene, 1);
    EXPECT_EQ(s.linesSince(mark).front(), "Scene select sky");

    // At 9999 ms the twentieth check, due at 10 s, has not yet run, so there is no answer; the
    // last millisecond brings that check and the time-out.
    s.advance(milliseconds{9999});
    EXPECT_TRUE(s.replies().empty());
    s.advance(milliseconds{1});

    std::vector<std::string> expected;
    // Twenty checks 0.5 s apart: 0.50, 1.00, … 10.00.
    for (int k = 1; k <= 20; ++k) expected.push_back(checkLine(0.5 * k, "scene", 5));
    EXPECT_EQ(s.linesStarting("Check after", mark), expected);
    EXPECT_TRUE(s.logged("Transition of scene not completed after 10 sec", mark));
    const auto replies = s.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(IsCompletion(replies[0], serial, 1));
    // The time-out leaves no window timer behind.
    EXPECT_EQ(s.window.timerCount(), 0);
}

TEST_F(MechanismsTest, ZeroLimitChecksAtTheShortestPeriodAndStillTimesOut) {
    ControlParameters p = test::quenarStation();
    p.MaxWait_ScSky = 0;
    MechanismStation s(area, p, kStuckAtLaser);
    const std::size_t mark = s.mark();
    const std::int32_t serial = s.send(ProcessId::Dirvo, MessageOp::Scene, 1);

    s.advance(milliseconds{199});  // the shortest period is 10 ms
    // Nineteen checks at 10, 20, … 190 ms; the twentieth, at 200 ms, ends the transition.
    EXPECT_EQ(s.linesStarting("Check after", mark).size(), 19u);
    EXPECT_TRUE(s.replies().empty());
    s.advance(milliseconds{1});
    // Every line reports 0.00 sec, following the zero limit rather than the 10 ms that passed
    // between checks.
    EXPECT_EQ(s.linesStarting("Check after", mark), std::vector<std::string>(20, checkLine(0.0, "scene", 5)));
    EXPECT_TRUE(s.logged("Transition of scene not completed after 0 sec", mark));
    const auto replies = s.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(IsCompletion(replies[0], serial, 1));
}

TEST_F(MechanismsTest, ArrivalIsAnsweredWithError0AtTheCheckThatSeesIt) {
    struct Case {
        const char* what;
        MessageOp op;
        std::int32_t p0, p4;
        const char* startLine;
        SimMechanismId mechanism;
        const char* arrivedAt;
        std::vector<std::string> checks;
    } cases[] = {
        // Travel 1.5 s, limit 10 s: a check every 500 ms.
        {"scene to laser", MessageOp::Scene, 0, 0, "Scene select laser", SimMechanismId::Scene, "laser",
         {checkLine(0.5, "scene", 4), checkLine(1.0, "scene", 4), checkLine(1.5, "scene", 4)}},
        // Travel 2.5 s, limit 20 s: every second; out waits on DIn_OPXout.
        {"extender out", MessageOp::Extender, 1, 0, "Optical extender out (IR)", SimMechanismId::Extender, "out",
         {checkLine(1.0, "extender", 3), checkLine(2.0, "extender", 3), checkLine(3.0, "extender", 3)}},
        // Travel 3 s, limit 15 s: every 750 ms.
        {"filter to 732", MessageOp::Filter, 1, 2, "Filter change to 732", SimMechanismId::Filter, "732",
         {checkLine(0.75, "filter", 1), checkLine(1.5, "filter", 1), checkLine(2.25, "filter", 1),
          checkLine(3.0, "filter", 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MechanismStation s(area, test::quenarStation());
        const std::size_t mark = s.mark();
        const std::size_t writes = s.portWrites();
        // Sifra sends the request, yet the completion goes to Dirvo and to no other queue.
        const std::int32_t serial = s.send(ProcessId::Sifra, c.op, c.p0, c.p4);
        EXPECT_EQ(s.linesSince(mark).front(), c.startLine);
        // The pulse or level is written at once, before any time passes.
        EXPECT_GT(s.portWrites(), writes);

        // 5 s covers every travel. The checks stop at the first one that sees arrival, for example
        // the filter's fourth, at 3.0 s.
        s.advance(milliseconds{5000});
        EXPECT_EQ(s.linesStarting("Check after", mark), c.checks);
        EXPECT_EQ(s.position(c.mechanism), c.arrivedAt);
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(IsCompletion(replies[0], serial, 0));
        EXPECT_TRUE(s.othersGotNothing());
        EXPECT_EQ(s.window.timerCount(), 0);
    }
}

TEST_F(MechanismsTest, AlreadyThereAnswersDirvoAtOnceWithTheRequestItself) {
    struct Case {
        const char* what;
        ProcessId from;
        MessageOp op;
        std::int32_t p0, p4;
        std::vector<std::string> lines;
    } cases[] = {
        {"filter asked by Sifra", ProcessId::Sifra, MessageOp::Filter, 1, 1,
         {"Filter change to 630", "Filter is already there-no pulse sent to hardware"}},
        {"scene asked by Imvex", ProcessId::Imvex, MessageOp::Scene, 1, 0,
         {"Scene select sky", "Scene select is already there-no pulse sent to hardware"}},
        {"extender asked by Dirvo", ProcessId::Dirvo, MessageOp::Extender, 0, 0,
         {"Optical extender in (vis)", "Optical extender is already there-no pulse sent to hardware"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Quenar simulation starts with the filter at 630, the scene at sky and the extender
        // in, as the already-there lines show.
        MechanismStation s(area, test::quenarStation());
        const std::size_t mark = s.mark();
        const std::size_t writes = s.portWrites();
        CMessage request = s.request(c.from, c.op, c.p0, c.p4);
        // Non-zero extra and flag1 show that the answer is the request passed back unchanged. A
        // completion record would carry them as zero.
        request.setExtra(9);
        request.setFlag1(1);
        // Called directly rather than through send, so that the modified request is the one
        // handled.
        if (c.op == MessageOp::Filter) s.mechanisms->Filter(request);
        if (c.op == MessageOp::Scene) s.mechanisms->Scene(request);
        if (c.op == MessageOp::Extender) s.mechanisms->Extender(request);

        EXPECT_TRUE(ContainsInOrder(s.linesSince(mark), c.lines));
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        const CMessage& r = replies[0];
        EXPECT_EQ(r.to(), 0);
        EXPECT_EQ(r.from(), 2);
        EXPECT_EQ(r.op(), toInt(c.op));
        EXPECT_EQ(r.serial(), request.serial());
        EXPECT_EQ(r.error(), 0);
        EXPECT_EQ(r.extra(), 9);
        EXPECT_EQ(r.flag1(), 1);
        EXPECT_EQ(r.paramCount(), 1);
        EXPECT_EQ(r.int32At(0), c.p0);
        EXPECT_EQ(r.int32At(4), c.p4);
        EXPECT_TRUE(s.othersGotNothing());
        // No port write and no timer: nothing moved.
        EXPECT_EQ(s.portWrites(), writes);
        EXPECT_EQ(s.window.timerCount(), 0);
    }
}

TEST_F(MechanismsTest, TheDispatcherHandsOverAndDirvoIsAnsweredWhenSifraAsks) {
    MechanismStation s(area, test::quenarStation());
    CommandDispatcher dispatcher(area, s.log, s.clock);
    // attachTo is what lets onWmUser hand the queued Scene request to Mechanisms.
    s.mechanisms->attachTo(dispatcher);
    CMessage m = s.request(ProcessId::Sifra, MessageOp::Scene, 1);
    // Enqueue returns 0 once the request is queued; onWmUser then takes it off and dispatches it.
    ASSERT_EQ(area.Enqueue(m, true), 0);
    dispatcher.onWmUser();
    const auto replies = s.replies();
    ASSERT_EQ(replies.size(), 1u);
    // Sky is already there, so the answer is the request itself, with op Scene rather than the
    // completion's op 2.
    EXPECT_EQ(replies[0].op(), toInt(MessageOp::Scene));
    EXPECT_EQ(replies[0].serial(), m.serial());
    EXPECT_TRUE(s.othersGotNothing());
}

TEST_F(MechanismsTest, TwoTransitionsRunAtOnceEachWithItsOwnAnswer) {
    MechanismStation s(area, test::quenarStation());
    // Laser travel takes 1.5 s, checked every 500 ms; extender out takes 2.5 s, checked every
    // second.
    const std::int32_t scene = s.send(ProcessId::Dirvo, MessageOp::Scene, 0);
    const std::int32_t extender = s.send(ProcessId::Dirvo, MessageOp::Extender, 1);

    // At 1.5 s only the scene's check has seen arrival. The extender's arrival is seen at its 3.0
    // s check, after the second step.
    s.advance(milliseconds{1500});
    auto replies = s.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(IsCompletion(replies[0], scene, 0));

    s.advance(milliseconds{1500});
    replies = s.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(IsCompletion(replies[0], extender, 0));
    EXPECT_EQ(s.window.timerCount(), 0);
}

TEST_F(MechanismsTest, ASecondRequestForTheSameTargetRestartsTheChecksAndAloneIsAnswered) {
    MechanismStation s(area, test::quenarStation(), kStuckAtLaser);
    // The first request, for sky, is stuck and is left running.
    s.send(ProcessId::Dirvo, MessageOp::Scene, 1);
    s.advance(milliseconds{3000});
    const std::size_t mark = s.mark();
    const std::int32_t second = s.send(ProcessId::Dirvo, MessageOp::Scene, 1);

    s.advance(milliseconds{500});
    // Checks restart from the second request: its first line reports 0.50 sec, not 3.50.
    EXPECT_EQ(s.linesStarting("Check after", mark), std::vector<std::string>{checkLine(0.5, "scene", 5)});
    s.advance(milliseconds{9499});  // past the first request's 10 s
    EXPECT_TRUE(s.replies().empty());
    // 3000 + 500 + 9500 = 13000 ms, exactly 10 s after the second request. The first request's
    // limit ran out at 10000 ms with no answer.
    s.advance(milliseconds{1});
    const auto replies = s.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(IsCompletion(replies[0], second, 1));
}

// Both extender targets confirmed on input 2 (in at 1, out at 0), and the input cannot be
// read: neither is ever in place. The two timers share one channel record, which holds the
// later request; both end although their checks drive the shared count below zero.
TEST_F(MechanismsTest, TwoTimersOnOneChannelRecordBothEnd) {
    ControlParameters p = test::quenarStation();
    // Out is now confirmed on input 2 at level 0, the same input that confirms in at level 1.
    p.DIn_OPXout = 2;
    p.DIn_OPXout_Value = 0;
    MechanismStation s(area, p, "fault call getSingleValue subsystem din 1\n");
    s.send(ProcessId::Dirvo, MessageOp::Extender, 1);
    s.advance(milliseconds{2000});
    // At 2 s a request for in takes the channel record over from the out request.
    const std::int32_t later = s.send(ProcessId::Dirvo, MessageOp::Extender, 0);
    EXPECT_EQ(s.mechanisms->channelRecord(2).serial, later);

    // Both 20 s limits run out within 30 s: the first at 20 s, the second at 22 s.
    s.advance(milliseconds{30000});
    const auto replies = s.replies();
    ASSERT_EQ(replies.size(), 2u);
    // Both completions carry the later serial, because the record they share holds it.
    EXPECT_TRUE(IsCompletion(replies[0], later, 1));
    EXPECT_TRUE(IsCompletion(replies[1], later, 1));
    EXPECT_EQ(s.window.timerCount(), 0);
}

TEST_F(MechanismsTest, RequestsThatStartNothingAreLoggedAndNotAnswered) {
    struct Case {
        const char* what;
        int filterType;
        std::int32_t code;
        const char* line;
    } cases[] = {
        {"2-position code 0", 2, 0, "Unrecognized 2-position filter 0"},
        {"2-position code 3", 2, 3, "Unrecognized 2-position filter 3"},
        {"3-position code 2", 3, 2, "Unrecognized 3-position filter 2"},
        {"3-position code -1", 3, -1, "Unrecognized 3-position filter -1"},
        {"no changer", 1, 1, "Filter change ignored: FilterType 1 is not 2, 3 or 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three-position case needs its own parameters; the others reuse the Quenar set with
        // FilterType replaced.
        ControlParameters p = c.filterType == 3 ? test::threePositionStation() : test::quenarStation();
        p.FilterType = c.filterType;
        MechanismStation s(area, p);
        const std::size_t mark = s.mark();
        const std::size_t writes = s.portWrites();
        s.send(ProcessId::Dirvo, MessageOp::Filter, 1, c.code);
        // The log line is the only effect: there is no answer, no write and no timer even after a
        // second.
        EXPECT_EQ(s.linesSince(mark), std::vector<std::string>{c.line});
        s.advance(milliseconds{1000});
        EXPECT_TRUE(s.replies().empty());
        EXPECT_EQ(s.portWrites(), writes);
        EXPECT_EQ(s.window.timerCount(), 0);
    }
}

TEST_F(MechanismsTest, ThreePositionChangerOutputsItsPatternEvenWhenNotMounted) {
    for (const bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "mounted" : "not mounted");
        MechanismStation s(area, test::threePositionStation(), mounted ? "" : "filter mounted no\n");
        const std::size_t mark = s.mark();
        const std::int32_t serial = s.send(ProcessId::Dirvo, MessageOp::Filter, 1, 3);

        // DVal_Filt0 10 is level 2: DOut_FiltChoice1 (line 2) set, DOut_FiltChoice0 (line 1) clear.
        EXPECT_EQ(s.outputs() & 0x06, 0x04);
        // When not mounted, the error is logged, yet the level is still written and the transition
        // still runs.
        EXPECT_EQ(s.logged("Error: 3-position filter hardware not detected on input channel 3", mark), !mounted);
        EXPECT_TRUE(
            ContainsInOrder(s.linesSince(mark), {"Filter change to 0 (open)", "LevelOut: 2-bit  1 2  value=2"}));

        // Ten checks over 15 s; the 3-second travel is seen at the second.
        s.advance(milliseconds{3000});
        EXPECT_EQ(s.linesStarting("Check after", mark),
                  (std::vector<std::string>{checkLine(1.5, "filter", 2), checkLine(3.0, "filter", 2)}));
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(IsCompletion(replies[0], serial, 0));
    }
}

TEST_F(MechanismsTest, APatternTooLargeForTwoLinesIsReportedByTheLevelOutput) {
    ControlParameters p = test::threePositionStation();
    // 101 reads as binary 101, value 5, which needs three bits; two choice lines hold at most 3.
    p.DVal_Filt557 = 101;
    MechanismStation s(area, p);
    const std::size_t mark = s.mark();
    // Code 0 selects the 557 position, whose DVal_ is now 101.
    s.send(ProcessId::Dirvo, MessageOp::Filter, 1, 0);
    EXPECT_TRUE(s.logged("LevelOut bad value=5", mark));
}

TEST(DecimalBitsToValue, TakesTheLowestBitOfEachDecimalDigit) {
    struct Case {
        std::int32_t digits;
        int value;
    } cases[] = {
        {0, 0}, {1, 1}, {10, 2}, {11, 3}, {2, 0}, {3, 1}, {101, 5}, {1111111111, 1023}, {-10, 2}, {2147483647, 329},
    };
    // Each decimal digit's parity gives one bit: 2147483647 has parities 0101001001, which is 329.
    // The sign of -10 is ignored, giving 2.
    for (const Case& c : cases) EXPECT_EQ(DecimalBitsToValue(c.digits), c.value) << c.digits;
}

// Limits ride in 8 bits of the timer identifier: a MaxWait_ outside 0-255 s is clamped.
TEST_F(MechanismsTest, LimitsOutsideTheTimerFieldAreClamped) {
    struct Case {
        std::int32_t maxWait;
        const char* clampLine;  // none when the limit fits
        milliseconds timeout;
        const char* firstCheck;
        const char* timeoutLine;
    } cases[] = {
        {300, "MaxWait 300 sec of the scene is outside 0-255 sec; 255 sec used", milliseconds{255000},
         "Check after 12.75 sec for scene  DIn/CWh=5", "Transition of scene not completed after 255 sec"},
        {255, nullptr, milliseconds{255000}, "Check after 12.75 sec for scene  DIn/CWh=5",
         "Transition of scene not completed after 255 sec"},
        {-5, "MaxWait -5 sec of the scene is outside 0-255 sec; 0 sec used", milliseconds{200},
         "Check after 0.00 sec for scene  DIn/CWh=5", "Transition of scene not completed after 0 sec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxWait);
        ControlParameters p = test::quenarStation();
        p.MaxWait_ScSky = c.maxWait;
        MechanismStation s(area, p, kStuckAtLaser);
        const std::size_t mark = s.mark();
        const std::int32_t serial = s.send(ProcessId::Dirvo, MessageOp::Scene, 1);
        // A clamped limit logs one MaxWait line; a limit that fits logs none.
        EXPECT_EQ(s.linesStarting("MaxWait", mark).size(), c.clampLine ? 1u : 0u);
        if (c.clampLine) {
            EXPECT_TRUE(s.logged(c.clampLine, mark));
        }

        // With 255 s, checks come every 12.75 s and the time-out at 255000 ms. With 0 s, twenty
        // checks at the shortest 10 ms period end at 200 ms.
        s.advance(c.timeout - milliseconds{1});
        EXPECT_TRUE(s.replies().empty());
        s.advance(milliseconds{1});
        EXPECT_EQ(s.linesStarting("Check after", mark).front(), c.firstCheck);
        EXPECT_TRUE(s.logged(c.timeoutLine, mark));
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(IsCompletion(replies[0], serial, 1));
    }
}

TEST_F(MechanismsTest, AConfirmingInputOutsideTheRecordsIsAnsweredWithError1AtOnce) {
    for (const int input : {23, -1}) {
        SCOPED_TRACE(input);
        ControlParameters p = test::quenarStation();
        p.DIn_ScSky = input;
        // Starting at the laser, the sky request needs a transition, so the input channel is
        // checked.
        MechanismStation s(area, p, "scene start laser\n");
        const std::size_t mark = s.mark();
        const std::size_t writes = s.portWrites();
        const std::int32_t serial = s.send(ProcessId::Dirvo, MessageOp::Scene, 1);
        EXPECT_TRUE(s.logged("Input channel " + std::to_string(input) +
                                 " of the scene is outside 0-22; transition not started",
                             mark));
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        // Answered at once with error 1, with no pulse written and no timer set.
        EXPECT_TRUE(IsCompletion(replies[0], serial, 1));
        EXPECT_EQ(s.portWrites(), writes);
        EXPECT_EQ(s.window.timerCount(), 0);
    }
}

TEST_F(MechanismsTest, ATickOfATimerItDidNotStartChangesNothing) {
    MechanismStation s(area, test::quenarStation());
    const std::size_t mark = s.mark();
    // No request was sent, so none of these identifiers belongs to a transition the station
    // started; each tick is dropped with no log line and no answer.
    for (const std::uint32_t id : {transition::timerId(1, 255, 10), transition::timerId(5, 3 * 16 + 2, 0),
                                   transition::timerId(7, 0, 0), transition::timerId(2, 4 * 2, 10)})
        s.mechanisms->TransitionTimer(id);
    EXPECT_TRUE(s.linesSince(mark).empty());
    EXPECT_TRUE(s.replies().empty());
}

// A Nordal has no scene selector or extender, yet their requests are carried out on the
// keywords' values and answered as they always were (whoever sent one waits for the answer);
// the log says the station has no such mechanism. Here input 0, the default confirming input,
// is the three-position changer's 557 input.
TEST_F(MechanismsTest, SceneAndExtenderOnANordalAreAnsweredAsEverAndLoggedAsAbsent) {
    struct Case {
        const char* what;
        MessageOp op;
        const char* simLines;
        std::vector<std::string> lines;
        bool atOnce;  // the request itself at once, else a completion with error 1
    } cases[] = {
        {"scene, input 0 low", MessageOp::Scene, "filter start 630\n",
         {"Scene select laser", "This station has no scene selector (apparatus type 2)",
          "Scene select is already there-no pulse sent to hardware"},
         true},
        {"scene, input 0 high", MessageOp::Scene, "filter start 557\n",
         {"Scene select laser", "This station has no scene selector (apparatus type 2)"},
         false},
        {"extender, input 0 high", MessageOp::Extender, "filter start 557\n",
         {"Optical extender in (vis)", "This station has no optical extender (apparatus type 2)"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MechanismStation s(area, test::threePositionStation(), c.simLines);
        const std::size_t mark = s.mark();
        // p0 0 asks for the laser scene or for the extender in.
        const std::int32_t serial = s.send(ProcessId::Dirvo, c.op, 0);
        EXPECT_TRUE(ContainsInOrder(s.linesSince(mark), c.lines));
        // Within a second an answer has come: the request itself when input 0 already matches,
        // otherwise a completion with error 1.
        s.advance(std::chrono::milliseconds{1000});
        const auto replies = s.replies();
        ASSERT_EQ(replies.size(), 1u);
        if (c.atOnce) {
            EXPECT_EQ(replies[0].op(), toInt(c.op));
            EXPECT_EQ(replies[0].serial(), serial);
            EXPECT_EQ(replies[0].error(), 0);
        } else {
            EXPECT_TRUE(IsCompletion(replies[0], serial, 1));
        }
    }
}

}  // namespace
}  // namespace talvane
