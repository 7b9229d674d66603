#pragma once
// What every WindowView keeps, tested the same way on each: the headless view (tests/unit),
// the Qt window (tests/gui, offscreen) and the Windows dialog (tests/windows/gui, under wine).
// Each test program instantiates the suite with a subject type that makes its view and reads
// back what the interface itself cannot:
//
//   struct Subject {
//       WindowView& view();
//       std::string caption();                                   // the window's title
//       std::vector<std::pair<std::string, int>> references();   // display order, body numbers
//       std::string listItem(int id, int row, int column);       // a report-view list's text
//       // A status row's text, and InTransition or Failed when it shows that phase's colour
//       // (Unknown for the window's own).
//       std::pair<std::string, MechanismPhase> statusRow(const std::string& key);
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(ToolkitContract, WindowViewContract, Subject);

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/manual_controls.h"
#include "app/station_status.h"
#include "app/window_view.h"

namespace talvane {

namespace test {
// An id that no window has a control for: its values live in the view alone.
constexpr int kIdWithoutControl = 3001;
}  // namespace test

template <class Subject>
class WindowViewContract : public ::testing::Test {
protected:
    WindowView& view() { return subject.view(); }

    Subject subject;
};

TYPED_TEST_SUITE_P(WindowViewContract);

// The core reads back what it set, in an edit field, in a drop-down list (whose text is its
// selected item) and under an id the window has no control for.
TYPED_TEST_P(WindowViewContract, FieldsGiveBackTheTextSet) {
    WindowView& view = this->view();
    EXPECT_EQ(view.fieldText(test::kIdWithoutControl), "");
    const std::pair<int, const char*> cases[] = {
        {ctl::kDesiredAz, "-0.25"},
        {ctl::kSerialSpeed, "19200"},
        {test::kIdWithoutControl, "12.5"},
    };
    for (const auto& [id, text] : cases) {
        SCOPED_TRACE(id);
        view.setFieldText(id, text);
        EXPECT_EQ(view.fieldText(id), text);
    }
    view.setFieldText(ctl::kDesiredAz, "");
    EXPECT_EQ(view.fieldText(ctl::kDesiredAz), "");
    view.setFieldText(ctl::kSerialSpeed, "300");
    EXPECT_EQ(view.fieldText(ctl::kSerialSpeed), "300");
}

// Check boxes and radio buttons are checked or not as the core says; a radio group may be left
// with none checked, and checking one button does not check another.
TYPED_TEST_P(WindowViewContract, CheckablesGiveBackTheStateSet) {
    WindowView& view = this->view();
    EXPECT_FALSE(view.isChecked(test::kIdWithoutControl));
    for (int id : {ctl::kDigitalInput0, test::kIdWithoutControl}) {
        SCOPED_TRACE(id);
        view.setChecked(id, true);
        EXPECT_TRUE(view.isChecked(id));
        view.setChecked(id, false);
        EXPECT_FALSE(view.isChecked(id));
    }

    view.setChecked(ctl::kPulsePositive, false);
    view.setChecked(ctl::kPulseNegative, true);
    EXPECT_FALSE(view.isChecked(ctl::kPulsePositive));
    EXPECT_TRUE(view.isChecked(ctl::kPulseNegative));
    view.setChecked(ctl::kPulseNegative, false);
    EXPECT_FALSE(view.isChecked(ctl::kPulsePositive));
    EXPECT_FALSE(view.isChecked(ctl::kPulseNegative));
    view.setChecked(ctl::kPulsePositive, true);
    EXPECT_TRUE(view.isChecked(ctl::kPulsePositive));
    EXPECT_FALSE(view.isChecked(ctl::kPulseNegative));
}

TYPED_TEST_P(WindowViewContract, ReferenceListIsSortedByNameAndCarriesBodyNumbers) {
    WindowView& view = this->view();
    view.addReferenceBody("Jupiter", 5);
    view.clearReferenceList();
    EXPECT_TRUE(this->subject.references().empty());
    for (const auto& [name, number] : {std::pair{"Sun", 11}, {"Moon", 10}, {"Venus", 2}, {"Mars", 4}})
        view.addReferenceBody(name, number);
    using Entries = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(this->subject.references(), (Entries{{"Mars", 4}, {"Moon", 10}, {"Sun", 11}, {"Venus", 2}}));
    view.clearReferenceList();
    EXPECT_TRUE(this->subject.references().empty());
}

// The shutter and relay list: rows go in where asked (past the end: appended), and a change
// of a row that does not exist changes nothing.
TYPED_TEST_P(WindowViewContract, ReportListInsertsRowsAndChangesOnlyRowsThatExist) {
    WindowView& view = this->view();
    constexpr int kList = ctl::kShutterRelayList;
    view.setListColumns(kList, {{"Device", 120}, {"State", 80}});
    EXPECT_EQ(view.listRowCount(kList), 0);
    view.insertListRow(kList, 0, "relay 1");
    view.insertListRow(kList, 0, "shutter 1");
    view.insertListRow(kList, 9, "relay 2");
    view.setListItem(kList, 1, 1, "open");
    view.setListItem(kList, 3, 1, "closed");
    view.setListItem(kList, -1, 1, "closed");

    ASSERT_EQ(view.listRowCount(kList), 3);
    const char* expected[3][2] = {{"shutter 1", ""}, {"relay 1", "open"}, {"relay 2", ""}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_EQ(this->subject.listItem(kList, row, column), expected[row][column]) << row << ", " << column;
    EXPECT_EQ(view.listRowCount(ctl::kLogList), 0);
}

TYPED_TEST_P(WindowViewContract, CaptionIsTheWindowTitle) {
    this->view().setCaption("Talvane v1.63 (simulated)");
    EXPECT_EQ(this->subject.caption(), "Talvane v1.63 (simulated)");
}

// A mechanism the station lacks reads "not fitted" in the window's own colours; the head row
// is red after a failed move, amber while moving, plain when still.
TYPED_TEST_P(WindowViewContract, StatusShowsAbsentMechanismsPlainAndAFailedHeadMoveInRed) {
    using Row = std::pair<std::string, MechanismPhase>;
    StationStatus status;
    status.mechanisms[static_cast<std::size_t>(Mechanism::Scene)] = {"", MechanismPhase::NotFitted};
    status.mechanisms[static_cast<std::size_t>(Mechanism::ColourWheel)] = {"", MechanismPhase::NotFitted};
    status.head.failed = true;
    this->view().showStatus(status);
    EXPECT_EQ(this->subject.statusRow("scene"), Row("not fitted", MechanismPhase::Unknown));
    EXPECT_EQ(this->subject.statusRow("colourWheel"), Row("not fitted", MechanismPhase::Unknown));
    EXPECT_EQ(this->subject.statusRow("headMotion"), Row("move failed", MechanismPhase::Failed));

    status.head.moving = true;
    this->view().showStatus(status);
    EXPECT_EQ(this->subject.statusRow("headMotion"), Row("moving", MechanismPhase::InTransition));
    status.head = {};
    this->view().showStatus(status);
    EXPECT_EQ(this->subject.statusRow("headMotion"), Row("still", MechanismPhase::Unknown));
}

REGISTER_TYPED_TEST_SUITE_P(WindowViewContract, FieldsGiveBackTheTextSet, CheckablesGiveBackTheStateSet,
                            ReferenceListIsSortedByNameAndCarriesBodyNumbers,
                            ReportListInsertsRowsAndChangesOnlyRowsThatExist, CaptionIsTheWindowTitle,
                            StatusShowsAbsentMechanismsPlainAndAFailedHeadMoveInRed);

}  // namespace talvane
