// The station status as the mechanisms and the colour wheel keep it: a transition shown while
// under way, then arrived or failed; the wheels' positions from start-up on; and what the
// model shows (only changes, in the texts of the status area).

#include "app/station_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "mechanisms_rig.h"
#include "app/station_ports.h"
#include "app/window_view.h"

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

}  // namespace
}  // namespace talvane
