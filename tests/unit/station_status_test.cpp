// The station status as the mechanisms and the colour wheel keep it: a transition shown while
// under way, then arrived or failed; the wheels' positions from start-up on; what the model
// shows (only changes, in the texts of the status area); and, on the example stations, what
// each has not fitted.

#include "app/station_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "mechanisms_rig.h"
#include "app/station.h"
#include "app/station_ports.h"
#include "app/window_view.h"
#include "support/window_station.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;

class StationStatusTest : public test::MessageAreaFixture {};

MechanismStatus shown(const HeadlessView& view, Mechanism which) {
    return view.status().mechanisms[static_cast<std::size_t>(which)];
}

std::string fieldValue(const StationStatus& status, const std::string& key) {
    for (const StatusField& f : StatusFields(status))
        if (f.key == key) return f.value;
    return "(no such row)";
}

TEST_F(StationStatusTest, SceneIsShownInTransitionThenArrivedOrFailed) {
    struct Case {
        const char* what;
        const char* simLines;
        MechanismPhase end;
        const char* endText;
    } cases[] = {
        {"arrives", "scene start laser\n", MechanismPhase::InPlace, "sky"},
        {"stuck at the laser", "scene start laser\nfault scene stuck\n", MechanismPhase::Failed, "failed (to sky)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::MechanismStation s(area, test::quenarStation(), c.simLines);
        HeadlessView view;
        StatusModel status(s.clock);
        status.setSink(&view);
        WindowStationEvents events(status, view);
        s.mechanisms->setEvents(&events);

        s.send(ProcessId::Dirvo, MessageOp::Scene, 1);
        EXPECT_EQ(shown(view, Mechanism::Scene), (MechanismStatus{"sky", MechanismPhase::InTransition}));
        EXPECT_EQ(fieldValue(view.status(), "scene"), "in transition to sky");
        s.advance(milliseconds{10000});
        EXPECT_EQ(shown(view, Mechanism::Scene), (MechanismStatus{"sky", c.end}));
        EXPECT_EQ(fieldValue(view.status(), "scene"), c.endText);
        // The other mechanisms were never heard of.
        EXPECT_EQ(shown(view, Mechanism::Filter).phase, MechanismPhase::Unknown);
    }
}

TEST_F(StationStatusTest, AMechanismAlreadyThereIsShownInPlace) {
    test::MechanismStation s(area, test::quenarStation(), "scene start laser\n");
    HeadlessView view;
    StatusModel status(s.clock);
    status.setSink(&view);
    WindowStationEvents events(status, view);
    s.mechanisms->setEvents(&events);
    s.send(ProcessId::Dirvo, MessageOp::Scene, 0);
    EXPECT_EQ(shown(view, Mechanism::Scene), (MechanismStatus{"laser", MechanismPhase::InPlace}));
}

TEST_F(StationStatusTest, ColourWheelsAreShownFromStartUpAndThroughAMove) {
    struct Case {
        const char* what;
        const char* simLines;
        MechanismPhase end;
    } cases[] = {
        {"turns", "wheel count 2\nwheel start 3\n", MechanismPhase::InPlace},
        {"stuck", "wheel count 2\nwheel start 3\nwheel stuck\n", MechanismPhase::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        StationLog log{clock};
        SimulationSettings settings;
        std::vector<std::string> errors;
        parseSimulationText(c.simLines, settings, errors);
        ASSERT_TRUE(errors.empty());
        const ControlParameters params = test::wheelStation();
        const auto library = makeSimulatedFilterWheel(settings, params, clock);
        ColourWheel wheel(*library, log);
        HeadlessView view;
        StatusModel status(clock);
        status.setSink(&view);
        WindowStationEvents events(status, view);
        wheel.setEvents(&events);

        wheel.FilterWheelInit();
        EXPECT_EQ(view.status().wheelPositions, (std::vector<int>{3, 3}));
        EXPECT_EQ(shown(view, Mechanism::ColourWheel), (MechanismStatus{"3", MechanismPhase::InPlace}));
        EXPECT_EQ(fieldValue(view.status(), "colourWheel1"), "3");

        HeadlessWindowThread window{clock};
        test::MechanismStation board(area, params);  // only its board: the wheel is the one above
        AreaCompletionPort completion(area);
        Mechanisms mechanisms(MechanismsSettings::from(params), *board.daq, window, completion, log, wheel);
        mechanisms.setEvents(&events);
        CMessage request = board.request(ProcessId::Dirvo, MessageOp::Filter, 0, 1);
        mechanisms.Filter(request);
        EXPECT_EQ(shown(view, Mechanism::ColourWheel), (MechanismStatus{"1", MechanismPhase::InTransition}));
        window.advance(milliseconds{100});
        EXPECT_EQ(shown(view, Mechanism::ColourWheel), (MechanismStatus{"1", c.end}));
    }
}

TEST_F(StationStatusTest, OnlyChangesAreShownAndAnEndWithoutATransitionIsIgnored) {
    ManualClock clock;
    HeadlessView view;
    StatusModel status(clock);
    status.setSink(&view);
    EXPECT_EQ(view.statusShows(), 1);  // the sink is shown the status at once
    status.setLogFile("/var/log/talvane", "Talvane_2026.txt");
    status.setLogFile("/var/log/talvane", "Talvane_2026.txt");
    status.setAttached(false);  // as it was
    EXPECT_EQ(view.statusShows(), 2);
    status.mechanismEnded(Mechanism::Extender, false);
    EXPECT_EQ(view.statusShows(), 2);
    EXPECT_EQ(fieldValue(view.status(), "extender"), "unknown");
    EXPECT_EQ(fieldValue(view.status(), "logFile"), "Talvane_2026.txt");
    EXPECT_EQ(StatusLine(view.status()), "");
    status.setSimulated(true);
    EXPECT_EQ(StatusLine(view.status()), "Simulated station");
}

TEST_F(StationStatusTest, TheIterationsRowKeepsItsPlaceUntilThePulseDrivenHeadFirstMoves) {
    ManualClock clock;
    StatusModel status(clock);
    auto keys = [](const std::vector<StatusField>& rows) {
        std::vector<std::string> out;
        for (const StatusField& f : rows) out.push_back(f.key);
        return out;
    };
    auto iterations = [](const std::vector<StatusField>& rows) {
        return *std::find_if(rows.begin(), rows.end(), [](const StatusField& f) { return f.key == "headIterations"; });
    };
    const std::vector<StatusField> before = StatusFields(status.status());
    status.headMoveStarted(true);
    status.headIterations(3, 2);
    const std::vector<StatusField> after = StatusFields(status.status());

    EXPECT_EQ(keys(before), keys(after));
    EXPECT_FALSE(iterations(before).shown);
    EXPECT_EQ(iterations(before).value, "");
    EXPECT_TRUE(iterations(after).shown);
    EXPECT_EQ(iterations(after).value, "az 3  ze 2");
}

// What reads of the inputs and the Filter button tell: a transition under way ends only on
// its own target; a position seen is shown in place; none seen leaves a failure shown and
// makes a position in place unknown. A mechanism not fitted stays so whatever is reported.
TEST_F(StationStatusTest, InputReadsAndHandSetLinesShowWhereAMechanismIs) {
    ManualClock clock;
    StatusModel status(clock);
    auto filter = [&] { return fieldValue(status.status(), "filter"); };
    status.mechanismSeen(Mechanism::Filter, "630");
    EXPECT_EQ(filter(), "630");
    status.mechanismSeen(Mechanism::Filter, "");
    EXPECT_EQ(filter(), "unknown");
    status.mechanismMoving(Mechanism::Filter, "open");
    status.mechanismSeen(Mechanism::Filter, "630");
    EXPECT_EQ(filter(), "in transition to open");
    status.mechanismSeen(Mechanism::Filter, "");
    EXPECT_EQ(filter(), "in transition to open");
    status.mechanismSeen(Mechanism::Filter, "open");
    EXPECT_EQ(filter(), "open");
    status.mechanismEnded(Mechanism::Filter, false);  // the transition's own end comes late
    EXPECT_EQ(filter(), "open");

    status.mechanismMoving(Mechanism::Filter, "557");
    status.mechanismEnded(Mechanism::Filter, false);
    status.mechanismSeen(Mechanism::Filter, "");
    EXPECT_EQ(filter(), "failed (to 557)");
    status.mechanismSeen(Mechanism::Filter, "557");
    EXPECT_EQ(filter(), "557");
    status.mechanismUnknown(Mechanism::Filter);
    EXPECT_EQ(filter(), "unknown");

    status.setFitted(Mechanism::Scene, false);
    status.mechanismMoving(Mechanism::Scene, "laser");
    status.mechanismInPlace(Mechanism::Scene, "sky");
    status.mechanismSeen(Mechanism::Scene, "sky");
    status.mechanismUnknown(Mechanism::Scene);
    EXPECT_EQ(fieldValue(status.status(), "scene"), "not fitted");
    status.setFitted(Mechanism::Scene, true);
    EXPECT_EQ(fieldValue(status.status(), "scene"), "unknown");
}

// A main window's station on an example, headless.
struct HeadlessWindow {
    explicit HeadlessWindow(StationLog&) {}
    HeadlessView headless;
};

// Each example station shows the mechanisms it lacks as "not fitted" from start-up on: the
// scene selector and the extender on a Nordal, the board's changer on a colour wheel station,
// the colour wheel where there is none (not configured, or not found).
TEST(StationStatusOnExamples, WhatAStationLacksIsNotFitted) {
    struct Case {
        const char* example;
        const char* simulation;
        bool filter, scene, extender, colourWheel;  // fitted
    } cases[] = {
        {"nordal-halden-wheel", "", false, false, false, true},
        {"nordal-halden-wheel", "wheel count 0\n", false, false, false, false},
        {"nordal-three-position", "", true, false, false, false},
        {"nordal-two-position", "", true, false, false, false},
        {"quenar-skyscan", "", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + " " + c.simulation);
        test::WindowStation<HeadlessWindow> s;
        // Without its head: the rows of the mechanisms do not depend on it.
        s.makeDlg(s.view.headless, c.example, c.simulation,
                  [](std::string& control) { control += "\nPHType 2\n"; });
        s.initialise();
        const std::pair<const char*, bool> rows[] = {
            {"filter", c.filter}, {"scene", c.scene}, {"extender", c.extender}, {"colourWheel", c.colourWheel}};
        for (const auto& [key, fitted] : rows)
            EXPECT_EQ(fieldValue(s.view.headless.status(), key) == "not fitted", !fitted) << key;
    }
}

// Scene and Extender requests on a station without them are carried out and answered as ever
// (their senders wait for the answer); the log says the station has no such mechanism, and
// the status does not pretend it moved.
TEST(StationStatusOnExamples, SceneAndExtenderRequestsOnANordalAreLoggedAsAbsent) {
    test::WindowStation<HeadlessWindow> s;
    s.makeDlg(s.view.headless, "nordal-two-position");
    s.initialise();
    Mechanisms& mechanisms = *s.dlg->station().mechanisms();
    for (const MessageOp op : {MessageOp::Scene, MessageOp::Extender}) {
        const std::size_t before = s.lines().size();
        CMessage request;
        request.setFrom(ProcessId::Dirvo);
        request.setTo(ProcessId::Talvane);
        request.setOp(op);
        request.setSerial(71);
        request.setParamCount(1);
        if (op == MessageOp::Scene)
            mechanisms.Scene(request);
        else
            mechanisms.Extender(request);
        const std::vector<std::string> added = s.linesFrom(before);
        ASSERT_GE(added.size(), 2u);
        EXPECT_EQ(added[0], op == MessageOp::Scene ? "Scene select laser" : "Optical extender in (vis)");
        EXPECT_EQ(added[1], op == MessageOp::Scene ? "This station has no scene selector (apparatus type 2)"
                                                   : "This station has no optical extender (apparatus type 2)");
        s.window.advance(milliseconds{1000});
    }
    EXPECT_EQ(fieldValue(s.view.headless.status(), "scene"), "not fitted");
    EXPECT_EQ(fieldValue(s.view.headless.status(), "extender"), "not fitted");
}

}  // namespace
}  // namespace talvane
