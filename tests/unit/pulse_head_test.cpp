// The pulse-driven head's closed loop on the manual clock against the simulated station: what
// one step sends for a given remaining angle, the end test and its reply, a move that
// settles and one that runs out of iterations, and the steps that cannot send a train.

#include "pointing/pulse_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/station_ports.h"
#include "app/station_status.h"
#include "app/window_view.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "message_area_fixture.h"
#include "messaging/message_text.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/precise_timer.h"
#include "pointing/pointing_head.h"
#include "sim/simulated_station.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;

// Azimuth 0-10 V is 0-360 degrees (a converter code is 0.088 degrees, and 90 degrees is
// exactly 2.5 V), zenith 0-10 V is -90..+90; plus and minus on counter/timers 0/1 and 2/3.
ControlParameters haldenStation() {
    ControlParameters p;
    p.apparatusType = 2;
    p.PHType = 0;
    p.AInChan_PHAz = 0, p.AInConvA_PHAz = 36.0, p.AInConvB_PHAz = 0.0;
    p.AInRangeMin_PHAz = 0.0, p.AInRangeMax_PHAz = 10.0, p.AInTolerance_PHAz = 0.2;
    p.AInChan_PHZe = 1, p.AInConvA_PHZe = 18.0, p.AInConvB_PHZe = -90.0;
    p.AInRangeMin_PHZe = 0.0, p.AInRangeMax_PHZe = 10.0, p.AInTolerance_PHZe = 0.2;
    p.StepsDeg_PHAz = 200, p.StepsDeg_PHZe = 200;
    p.CTPlus_PHAz = 0, p.CTMinus_PHAz = 1, p.CTPlus_PHZe = 2, p.CTMinus_PHZe = 3;
    p.PRate_PHAz = 2000, p.PRate_PHZe = 2000, p.PWidth_PHAz = 50, p.PWidth_PHZe = 50;
    p.maxIterations_PHAz = 6, p.maxIterations_PHZe = 6;
    return p;
}

// One station on its own manual clock, with the fixture's message area. The head starts at
// azimuth 90 and zenith 0, both of which read back exactly.
class Rig {
public:
    Rig(CMessageArea& area, ControlParameters p, const std::string& simLines = "") : area_(area), params(std::move(p)) {
        SimulationSettings settings;
        settings.noiseVolts = 0.0;
        settings.az.startDegrees = 90.0;
        settings.ze.startDegrees = 0.0;
        std::vector<std::string> errors;
        parseSimulationText(simLines, settings, errors);
        EXPECT_TRUE(errors.empty()) << simLines;
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
        sim = makeSimulatedStation(settings, params, clock);
        daq = std::make_unique<DataAcquisition>(sim->daq(), log, window, precise);
        daq->board.InitDaqBoard();
        // Trains end on window timers, which the manual clock moves (as with DisableHRPC).
        daq->trains.setHighResCounter(false, 0);
        pointing = std::make_unique<PointingHead>(window, log, completion, events, PointingHeadSettings::from(params));
        pointing->state().azimuthOffset = params.AzCorr;
        pointing->state().zenithSign = 1;
        head = std::make_unique<PulseHead>(PulseHeadSettings::from(params), pointing->state(), daq->analog,
                                           daq->trains, window, completion, events, log);
        window.setMessageHandler([this](unsigned msg, std::intptr_t wParam, std::intptr_t) {
            if (msg == kPulseHeadStepMessage) head->PulseHeadStep(wParam);
        });
        CMessage m;
        while (area_.DequeueFirst(toInt(ProcessId::Dirvo), m)) {
        }
    }

    // A PointingHead request (station angles) as the dispatcher hands it over.
    std::int32_t request(double az, double ze, std::int32_t serial = 701) {
        CMessage m;
        m.setFrom(ProcessId::Dirvo);
        m.setTo(ProcessId::Talvane);
        m.setOp(MessageOp::PointingHead);
        m.setSerial(serial);
        m.setParamCount(2);
        m.setDoubleAt(0, az);
        m.setDoubleAt(8, ze);
        pointing->onPointingHeadRequest(m);
        return serial;
    }

    std::optional<CMessage> takeReply() {
        CMessage m;
        if (!area_.DequeueFirst(toInt(ProcessId::Dirvo), m)) return std::nullopt;
        return m;
    }

    // Runs the move for up to `limit`, 10 ms at a time, until Dirvo has a message.
    std::optional<CMessage> runUntilReply(milliseconds limit = milliseconds(60000)) {
        for (milliseconds t{0}; t <= limit; t += milliseconds(10)) {
            window.processPending();
            if (auto m = takeReply()) return m;
            window.advance(milliseconds(10));
        }
        return std::nullopt;
    }

    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    double angle(SimAxis axis) { return *sim->board().headAngle(axis); }
    PointingState& state() { return pointing->state(); }

private:
    CMessageArea& area_;

public:
    ControlParameters params;
    ManualClock clock;
    HeadlessWindowThread window{clock};
    ManualPreciseTimer precise{clock};
    StationLog log{clock};
    HeadlessView view;
    StatusModel status{clock};
    WindowStationEvents events{status, view};
    AreaCompletionPort completion{area_};
    std::vector<std::string> lines;
    std::unique_ptr<SimulatedStation> sim;
    std::unique_ptr<DataAcquisition> daq;
    std::unique_ptr<PointingHead> pointing;
    std::unique_ptr<PulseHead> head;
};

using PulseHeadTest = test::MessageAreaFixture;

TEST_F(PulseHeadTest, FirstStepSendsTheRoundedPulsesTowardsTheTarget) {
    struct Case {
        const char* what;
        double target;  // azimuth; the head reads exactly 90
        double tolerance;
        const char* sent;  // nullptr: the axis is done and nothing is sent
    } cases[] = {
        {"2.346 degrees to go", 92.346, 0.01, "Sending 235 az pulses to timer/counter 0"},
        {"-1.5 degrees to go", 88.5, 0.01, "Sending 150 az pulses to timer/counter 1"},
        {"exactly the tolerance is not within it", 90.5, 0.5, "Sending 50 az pulses to timer/counter 0"},
        {"within tolerance", 89.996, 0.01, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlParameters p = haldenStation();
        p.StepsDeg_PHAz = 100;
        p.AInTolerance_PHAz = c.tolerance;
        Rig r(area, p);
        r.request(c.target, 0.0);
        r.window.processPending();  // the two messages MovePH posted; no train has ended yet

        EXPECT_DOUBLE_EQ(r.state().lastAzimuth, 90.0);
        EXPECT_EQ(r.starting("Current volts/degrees instrument az=2.500000e+00/9.000000e+01  Difference=").size(), 1u);
        EXPECT_TRUE(r.state().zenithDone);  // already at its target
        if (c.sent != nullptr) {
            EXPECT_TRUE(r.logged(c.sent));
            EXPECT_FALSE(r.state().azimuthDone);
            EXPECT_EQ(r.state().azimuthCounter, 1);
        } else {
            EXPECT_TRUE(r.starting("Sending").empty());
            EXPECT_TRUE(r.state().azimuthDone);
            EXPECT_EQ(r.state().azimuthCounter, 0);
        }
    }
}

TEST_F(PulseHeadTest, WithoutIterationsTheFirstMessageRepliesBeforeTheZenithIsRead) {
    ControlParameters p = haldenStation();
    p.maxIterations_PHAz = 0;
    p.maxIterations_PHZe = 0;
    p.AzCorr = 2.0;
    p.ZeCorr = 1.0;
    Rig r(area, p);
    r.state().lastZenith = 7.0;  // from an earlier move
    const std::int32_t serial = r.request(40.0, 20.0);

    r.window.processPending();
    EXPECT_TRUE(r.logged("Az iterations 0 - quitting"));
    EXPECT_TRUE(r.logged("Ze iterations 0 - quitting"));
    EXPECT_TRUE(r.starting("Sending").empty());
    const auto reply = r.takeReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->to(), toInt(ProcessId::Dirvo));
    EXPECT_EQ(reply->from(), toInt(ProcessId::Talvane));
    EXPECT_EQ(reply->serial(), serial);
    EXPECT_EQ(reply->op(), toInt(kCompletionReplyOp));
    EXPECT_EQ(reply->error(), 0);
    EXPECT_EQ(reply->extra(), 0);
    EXPECT_EQ(reply->paramCount(), 4);
    EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kAzimuthIterations), 0.0);
    EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kZenithIterations), 0.0);
    EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kStationAzimuth), 88.0);  // 90 read - AzCorr
    EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kStationZenith), 6.0);    // 7 of the earlier move - ZeCorr
    EXPECT_NE(DescribeMessage(*reply).find("  pulse-driven move: azIterations=0 zeIterations=0 azimuth=88 zenith=6\n"),
              std::string::npos);
    // The zenith's own message came after the reply and did not answer again.
    EXPECT_FALSE(r.takeReply());
    EXPECT_EQ(r.state().replySerial, 0);
}

TEST_F(PulseHeadTest, MoveSettlesWithinToleranceInAFewIterations) {
    ControlParameters p = haldenStation();
    p.AzCorr = -1.5;
    p.ZeCorr = 0.5;
    Rig r(area, p);
    const std::int32_t serial = r.request(150.3, 45.0);  // instrument 148.8 and 45.5

    const auto reply = r.runUntilReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serial(), serial);
    EXPECT_EQ(reply->error(), 0);
    for (const std::size_t at : {pulse_reply::kAzimuthIterations, pulse_reply::kZenithIterations}) {
        EXPECT_GE(reply->doubleAt(at), 1.0);
        EXPECT_LE(reply->doubleAt(at), 3.0);
    }
    EXPECT_NEAR(reply->doubleAt(pulse_reply::kStationAzimuth), 150.3, 0.2);
    EXPECT_NEAR(reply->doubleAt(pulse_reply::kStationZenith), 45.0, 0.2);
    // Within tolerance as read, and a converter code more as the head really stands.
    EXPECT_NEAR(r.angle(SimAxis::Az), 148.8, 0.3);
    EXPECT_NEAR(r.angle(SimAxis::Ze), 45.5, 0.3);
    EXPECT_TRUE(r.starting("Az iterations").empty());
    EXPECT_TRUE(r.starting("Ze iterations").empty());

    // A manual move answers nobody: log lines only.
    r.lines.clear();
    r.pointing->moveManual(100.0, -10.0);
    EXPECT_FALSE(r.runUntilReply(milliseconds(20000)));
    EXPECT_FALSE(r.starting("Sending").empty());
    EXPECT_TRUE(r.state().azimuthDone && r.state().zenithDone);
    EXPECT_NEAR(r.angle(SimAxis::Az), 98.5, 0.3);
    EXPECT_NEAR(r.angle(SimAxis::Ze), -9.5, 0.3);
}

// The status area follows a closed-loop move: moving with its iterations and each reading in
// station angles, then still where the head came to rest.
TEST_F(PulseHeadTest, StatusFollowsTheMoveInStationAngles) {
    ControlParameters p = haldenStation();
    p.AzCorr = -1.5;
    p.ZeCorr = 0.5;
    Rig r(area, p);
    r.status.setSink(&r.view);

    r.request(150.3, 45.0);
    EXPECT_TRUE(r.view.status().head.moving);
    EXPECT_TRUE(r.view.status().head.pulseDriven);
    EXPECT_FALSE(r.view.status().head.known);
    r.window.processPending();  // the first step of each axis: read where it starts
    {
        const HeadStatus& h = r.view.status().head;
        EXPECT_TRUE(h.moving);
        EXPECT_TRUE(h.known);
        EXPECT_DOUBLE_EQ(h.azimuth, 91.5);  // instrument 90 less the correction
        EXPECT_DOUBLE_EQ(h.zenith, -0.5);
        EXPECT_EQ(h.azimuthIterations, 1);
        EXPECT_EQ(h.zenithIterations, 1);
    }

    const auto reply = r.runUntilReply();
    ASSERT_TRUE(reply);
    const HeadStatus& h = r.view.status().head;
    EXPECT_FALSE(h.moving);
    EXPECT_DOUBLE_EQ(h.azimuth, reply->doubleAt(pulse_reply::kStationAzimuth));
    EXPECT_DOUBLE_EQ(h.zenith, reply->doubleAt(pulse_reply::kStationZenith));
    EXPECT_EQ(h.azimuthIterations, reply->doubleAt(pulse_reply::kAzimuthIterations));
    EXPECT_EQ(h.zenithIterations, reply->doubleAt(pulse_reply::kZenithIterations));
}

// A move that ends with an axis out of iterations, short of its target, shows as failed
// (red) in the head row until the next move starts; one that settles ends still.
TEST_F(PulseHeadTest, StatusShowsAMoveThatRanOutOfIterationsAsFailed) {
    struct Case {
        const char* simLines;
        const char* end;
        MechanismPhase phase;
    } cases[] = {
        {"", "still", MechanismPhase::Unknown},
        {"fault head az stalled", "move failed", MechanismPhase::Failed},
    };
    auto headRow = [](const StationStatus& s) {
        for (const StatusField& f : StatusFields(s))
            if (f.key == "headMotion") return f;
        return StatusField{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simLines);
        Rig r(area, haldenStation(), c.simLines);
        r.status.setSink(&r.view);
        r.request(120.0, 30.0);
        ASSERT_TRUE(r.runUntilReply());
        EXPECT_EQ(headRow(r.view.status()).value, c.end);
        EXPECT_EQ(headRow(r.view.status()).phase, c.phase);
        r.request(100.0, 20.0, 702);
        EXPECT_EQ(headRow(r.view.status()).value, "moving");
        EXPECT_EQ(headRow(r.view.status()).phase, MechanismPhase::InTransition);
    }
}

TEST_F(PulseHeadTest, StalledAxisRunsOutOfIterationsWhileTheOtherSettles) {
    Rig r(area, haldenStation(), "fault head az stalled");
    const std::int32_t serial = r.request(120.0, 30.0);

    const auto reply = r.runUntilReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serial(), serial);
    EXPECT_EQ(reply->error(), 0);
    EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kAzimuthIterations), 6.0);
    EXPECT_LE(reply->doubleAt(pulse_reply::kZenithIterations), 3.0);
    EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kStationAzimuth), 90.0);  // never moved
    EXPECT_NEAR(reply->doubleAt(pulse_reply::kStationZenith), 30.0, 0.2);
    EXPECT_EQ(r.starting("Sending 6000 az pulses to timer/counter 0").size(), 6u);
    EXPECT_EQ(r.starting("Az iterations 6 - quitting").size(), 1u);
    EXPECT_FALSE(r.state().azimuthDone);
    EXPECT_TRUE(r.state().zenithDone);
}

// The reply waits for the last train of an axis out of iterations to end and be read, so it
// tells where the head came to rest rather than where it was before that train.
TEST_F(PulseHeadTest, AxisOutOfIterationsEndsWhenItsLastTrainHasBeenRead) {
    ControlParameters p = haldenStation();
    p.maxIterations_PHAz = 1;
    p.PRate_PHAz = 1000;  // 10 s for the 50 degrees, 10000 pulses
    Rig r(area, p, "head az limits 0 120");  // the end stop holds it 20 degrees short
    r.request(140.0, 0.0);
    r.window.processPending();
    EXPECT_TRUE(r.logged("Sending 10000 az pulses to timer/counter 0"));
    r.window.advance(milliseconds(9990));
    EXPECT_FALSE(r.takeReply());  // both counters are used up, but the train still runs

    const auto reply = r.runUntilReply(milliseconds(100));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(r.logged("Az iterations 1 - quitting"));
    EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kAzimuthIterations), 1.0);
    EXPECT_NEAR(reply->doubleAt(pulse_reply::kStationAzimuth), 120.0, 0.1);
}

// A train that is not started, or a reading that fails, brings no notice of its own; the
// axis is stepped again at once, so the move still ends and the requester is answered.
TEST_F(PulseHeadTest, StepsThatSendNoTrainStillEndTheMove) {
    {
        SCOPED_TRACE("no pulse rate: every train is refused");
        ControlParameters p = haldenStation();
        p.PRate_PHAz = 0;
        p.maxIterations_PHAz = 3;
        Rig r(area, p);
        const std::int32_t serial = r.request(100.0, 10.0);
        const auto reply = r.runUntilReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->serial(), serial);
        EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kAzimuthIterations), 3.0);  // one per refused train
        EXPECT_EQ(r.starting("Sending 2000 az pulses to timer/counter 0").size(), 3u);
        EXPECT_EQ(r.starting("Az pulse train not sent  Result=3").size(), 3u);
        EXPECT_TRUE(r.logged("Az iterations 3 - quitting"));
        EXPECT_NEAR(reply->doubleAt(pulse_reply::kStationZenith), 10.0, 0.2);
    }
    {
        SCOPED_TRACE("two failed readings of the azimuth, then good ones");
        Rig r(area, haldenStation(), "fault call getSingleValue subsystem ai 0 channel 0 times 2");
        const std::int32_t serial = r.request(100.0, 10.0);
        const auto reply = r.runUntilReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->serial(), serial);
        EXPECT_EQ(r.starting("Az position not read  Result=").size(), 2u);
        EXPECT_GE(reply->doubleAt(pulse_reply::kAzimuthIterations), 3.0);
        EXPECT_NEAR(reply->doubleAt(pulse_reply::kStationAzimuth), 100.0, 0.2);
        EXPECT_TRUE(r.state().azimuthDone);
    }
    {
        SCOPED_TRACE("the azimuth never reads");
        ControlParameters p = haldenStation();
        p.maxIterations_PHAz = 2;
        Rig r(area, p, "fault call getSingleValue subsystem ai 0 channel 0");
        r.state().lastAzimuth = 55.0;
        r.request(100.0, 10.0);
        const auto reply = r.runUntilReply();
        ASSERT_TRUE(reply);
        EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kAzimuthIterations), 2.0);
        EXPECT_DOUBLE_EQ(reply->doubleAt(pulse_reply::kStationAzimuth), 55.0);  // no reading replaced it
        EXPECT_TRUE(r.logged("Az iterations 2 - quitting"));
        EXPECT_TRUE(r.starting("Sending 2000 az").empty());  // never driven blind
        EXPECT_DOUBLE_EQ(r.angle(SimAxis::Az), 90.0);
    }
}

TEST_F(PulseHeadTest, MessagesForNoAxisOrADoneAxisOnlyRunTheEndTest) {
    Rig r(area, haldenStation());
    r.request(90.0, 0.0, 702);  // both within tolerance at once
    r.window.processPending();
    auto reply = r.takeReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serial(), 702);

    r.lines.clear();
    r.state().replySerial = 703;  // a request waiting when a stray notice comes
    EXPECT_EQ(r.head->PulseHeadStep(9), 0);
    EXPECT_EQ(r.head->PulseHeadStep(r.params.CTMinus_PHAz), 0);
    EXPECT_TRUE(r.lines.empty());
    reply = r.takeReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serial(), 703);
    EXPECT_FALSE(r.takeReply());
}

}  // namespace
}  // namespace talvane
