#pragma once
// The operator's commands by control id reach the same handlers on every window: the step
// arrows and the buttons of the shared control table (app/control_table.h), tested the same way
// through the headless table (tests/unit), the Qt window's widgets (tests/gui, offscreen) and
// the Windows dialog's notifications (tests/windows/gui, under wine), on a simulated station
// whose time is the manual clock of the headless window thread.
// Each test program instantiates the suite with a subject type:
//
//   struct Subject {
//       explicit Subject(StationLog& log);  // the subject is the fixture's `view`
//       WindowView& view();
//       // Connects the controls to `dlg`'s handlers; "Edit axis data" runs `editAxisData`.
//       void wire(CTalvaneDlg& dlg, std::function<void()> editAxisData);
//       void started();  // after the dialog's initialisation
//       void click(int id);
//       void arrow(int id, bool up);  // the upper or lower arrow of a step control
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(ToolkitOperator, WindowOperatorContract, Subject);

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/manual_controls.h"
#include "app/station.h"
#include "app/station_status.h"
#include "support/window_station.h"

namespace talvane {

template <class Subject>
class WindowOperatorContract : public ::testing::Test, public test::WindowStation<Subject> {
protected:
    // Starts the window on the example station with a pulse-driven head and a colour wheel,
    // or on the one named.
    void start(const char* example = test::kWheelStation) {
        this->makeDlg(this->view.view(), example);
        this->view.wire(*this->dlg, [this] { ++axisDataRequests; });
        this->initialise();
        this->view.started();
    }

    int axisDataRequests = 0;
};

TYPED_TEST_SUITE_P(WindowOperatorContract);

// The upper arrow raises the angle by the arrow's step, the lower one lowers it; a step
// beyond -180..180 changes nothing and does not move the head.
TYPED_TEST_P(WindowOperatorContract, StepArrowsMoveTheDesiredAngleWithinLimits) {
    this->start();  // steps: coarse 10, medium 1, fine 0.2
    WindowView& view = this->view.view();
    struct Case {
        int arrows;
        bool up;
        const char* before;
        const char* after;  // nullptr: refused
    };
    const Case cases[] = {
        {ctl::kAzCoarse, true, "175", nullptr},  // 185
        {ctl::kAzCoarse, false, "175", "165"},
        {ctl::kAzMedium, true, "10", "11"},
        {ctl::kAzFine, false, "10", "9.8"},
        {ctl::kZeCoarse, false, "-175", nullptr},  // -185
        {ctl::kZeCoarse, true, "170", "180"},      // the limit itself is allowed
        {ctl::kZeMedium, false, "20", "19"},
        {ctl::kZeFine, true, "20", "20.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrows) + (c.up ? " up from " : " down from ") + c.before);
        const bool az = c.arrows == ctl::kAzCoarse || c.arrows == ctl::kAzMedium || c.arrows == ctl::kAzFine;
        const int field = az ? ctl::kDesiredAz : ctl::kDesiredZe;
        view.setFieldText(ctl::kDesiredAz, "0");
        view.setFieldText(ctl::kDesiredZe, "0");
        view.setFieldText(field, c.before);
        const std::size_t before = this->lines().size();

        this->view.arrow(c.arrows, c.up);

        const auto added = this->linesFrom(before);
        const auto move = std::find_if(added.begin(), added.end(),
                                       [](const std::string& l) { return l.rfind("Move1 PH to ", 0) == 0; });
        if (!c.after) {
            EXPECT_EQ(view.fieldText(field), c.before);
            EXPECT_EQ(move, added.end()) << *move;
            continue;
        }
        EXPECT_EQ(view.fieldText(field), c.after);
        ASSERT_NE(move, added.end());
        char angles[128];
        std::snprintf(angles, sizeof angles, "Move1 PH to az=%le ", az ? std::atof(c.after) : 0.0);
        EXPECT_EQ(move->rfind(angles, 0), 0u) << *move;
        std::snprintf(angles, sizeof angles, "zen=%le ", az ? 0.0 : std::atof(c.after));
        EXPECT_NE(move->find(angles), std::string::npos) << *move;
    }
}

TYPED_TEST_P(WindowOperatorContract, SkyScanButtonsDoNothingWithoutASkyScan) {
    this->start();  // PHType 0
    const std::size_t before = this->lines().size();
    this->view.click(ctl::kInitSkyScan);
    this->view.click(ctl::kHomeSkyScan);
    EXPECT_EQ(this->linesFrom(before), std::vector<std::string>{});
    this->view.click(ctl::kEditAxisData);
    EXPECT_EQ(this->axisDataRequests, 1);
}

// "Read digital inputs" shows the filter where its confirming inputs put it; "Filter" shows
// it on its way to the position its pattern selects (the three-position changer of 557, 630
// and open, patterns 0, 1 and 2, starting at 630 and taking 4 s).
TYPED_TEST_P(WindowOperatorContract, FilterButtonAndAnInputReadShowWhereTheFilterIs) {
    this->start("nordal-three-position");
    auto filter = [this] {
        for (const StatusField& f : StatusFields(this->dlg->station().status().status()))
            if (f.key == "filter") return f.value;
        return std::string("(no row)");
    };
    EXPECT_EQ(filter(), "unknown");
    this->view.click(ctl::kReadDigitalInputs);
    EXPECT_EQ(filter(), "630");

    this->view.view().setFieldText(ctl::kFilterValue, "2");
    this->view.click(ctl::kFilter);
    EXPECT_EQ(filter(), "in transition to open");
    this->window.advance(std::chrono::seconds(1));
    this->view.click(ctl::kReadDigitalInputs);  // between positions
    EXPECT_EQ(filter(), "in transition to open");
    this->window.advance(std::chrono::seconds(4));
    this->view.click(ctl::kReadDigitalInputs);
    EXPECT_EQ(filter(), "open");

    this->view.view().setFieldText(ctl::kFilterValue, "3");  // no position has this pattern
    this->view.click(ctl::kFilter);
    EXPECT_EQ(filter(), "unknown");
}

REGISTER_TYPED_TEST_SUITE_P(WindowOperatorContract, StepArrowsMoveTheDesiredAngleWithinLimits,
                            SkyScanButtonsDoNothingWithoutASkyScan, FilterButtonAndAnInputReadShowWhereTheFilterIs);

}  // namespace talvane
