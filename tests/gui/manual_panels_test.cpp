// The window's manual controls, pressed by id, reach their handlers on a simulated station
// whose time is the manual clock of the headless window thread.

#include "gui/manual_panels.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/station_backends.h"
#include "app/talvane_dlg.h"
#include "commands/ephemeris.h"
#include "gui/main_window.h"
#include "gui/manual_panel_wiring.h"
#include "log/station_log.h"
#include "messaging/message_area.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "sim/simulated_daq_library.h"
#include "sim/simulated_station.h"
#include "support/log_assertions.h"
#include "support/station_files.h"
#include "support/temp_dir.h"
#include "support/window_station.h"

namespace talvane {
namespace {

using std::chrono::seconds;

using test::kSkyScanStation;
using test::kWheelStation;

// Replaces the value of a control-file keyword's line.
void setKeyword(std::string& file, const std::string& keyword, const std::string& value) {
    // Matches the keyword only after a newline and before a space, so a keyword that is the prefix
    // of a longer one is not taken, and a keyword on the file's first line is not found.
    const std::size_t at = file.find("\n" + keyword + " ");
    if (at == std::string::npos) throw std::runtime_error("no " + keyword + " line");
    // end is the next newline; for a last line without one it is npos, and replace then runs to
    // the end of the text.
    const std::size_t end = file.find('\n', at + 1);
    // Rewrites only the text between the two newlines, so the lines around it stay as they were.
    file.replace(at + 1, end - at - 1, keyword + " " + value);
}

// The view, dlg, log, prompt, dir, backends, window and line readers used below come from
// test::WindowStation.
class ManualPanelsTest : public ::testing::Test, public test::WindowStation<MainWindow> {
public:
    // Starts the window on an example station: its simulation file with `simulation`
    // appended, its control file as `editControlFile` leaves it.
    void start(const std::string& example = kWheelStation, const std::string& simulation = "",
               const std::function<void(std::string&)>& editControlFile = {}) {
        makeDlg(view, example, simulation, editControlFile);
        wireMainWindow(view, *dlg);
        initialise();
        view.show();
    }

    template <class T>
    T& control(int id) {
        // Throws with the id when no such control exists, so a missing control stops the test with
        // its number instead of dereferencing null.
        T* found = findControl<T>(view, id);
        if (!found) throw std::runtime_error("no control " + std::to_string(id));
        return *found;
    }
    void click(int id) { control<QAbstractButton>(id).click(); }
    void arrow(int id, bool up) {
        // The arrows of one integer field; up or down is clicked as a single button.
        auto& arrows = control<UpDownArrows>(id);
        (up ? arrows.up() : arrows.down())->click();
    }
    // Reads through the window's field store, not the widget.
    std::string text(int id) { return view.fieldText(id); }
    // As the operator types it: the field's text selected, then replaced key by key.
    void type(int id, const std::string& keys) {
        auto& edit = control<QLineEdit>(id);
        // Selecting first makes the first key replace the old text, as it does for the operator.
        edit.selectAll();
        for (char c : keys) {
            // A key event that carries only text, with key code 0; QLineEdit inserts that text.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
            QCoreApplication::sendEvent(&edit, &press);
        }
    }
    void doubleClickFirstDevice() {
        QTreeWidget* list = view.shutterRelayList();
        // The centre of the first row, in viewport coordinates; the double-click goes to the
        // viewport, which receives an item view's mouse events.
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        QMouseEvent press(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &press);
    }
};

TEST_F(ManualPanelsTest, TestLogContinuesItsNumberingOnEachPress) {
    start();
    // Counted before the presses, so only the lines they add are checked.
    const std::size_t before = lines().size();
    click(ctl::kTestLog);
    click(ctl::kTestLog);
    const auto added = linesFrom(before);
    // Two presses of 100 lines each; the second continues at 0101 rather than restarting at 0001.
    ASSERT_EQ(added.size(), 200u);
    EXPECT_EQ(added.front(), "Line 0001 added to the log for debugging only");
    EXPECT_TRUE(test::ContainsInOrder(added, {"Line 0100 added to the log for debugging only",
                                              "Line 0101 added to the log for debugging only"}));
    EXPECT_EQ(added.back(), "Line 0200 added to the log for debugging only");
}

TEST_F(ManualPanelsTest, ReferenceListIsSortedAndChoosingTheSunAsksForItsPosition) {
    start();
    auto& list = control<QComboBox>(1049);
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.push_back(list.itemText(i).toStdString());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.size(), 10u);
    // No reference is chosen at start.
    EXPECT_EQ(list.currentIndex(), -1);

    // One key event carrying the whole word lets the combo box's keyboard search select the item.
    QKeyEvent keys(QEvent::KeyPress, 0, Qt::NoModifier, "Sun");
    QCoreApplication::sendEvent(&list, &keys);

    EXPECT_EQ(list.currentText(), "Sun");
    EXPECT_EQ(dlg->referenceBody(), 11);
    // Stand-alone, the request ends in the box that says the coordinator is not there.
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, Ephemeris::kStandAloneText);
}

// Reads the boxes for bits 0 to 14; a missing box is reported and skipped, so the remaining bits
// are still compared.
std::set<int> checkedInputBoxes(const QWidget& window) {
    std::set<int> bits;
    for (int bit = 0; bit < 15; ++bit) {
        const auto* box = findControl<QCheckBox>(window, ctl::kDigitalInput0 + bit);
        if (!box) ADD_FAILURE() << "no box for bit " << bit;
        else if (box->isChecked()) bits.insert(bit);
    }
    return bits;
}

TEST_F(ManualPanelsTest, ReadDigitalInputsShowsTheStationInputs) {
    // The simulation lines hold inputs 0, 9 and 14 high: the lowest, a middle and the highest
    // shown bit.
    start(kWheelStation, "fault input 0 stuck 1\nfault input 9 stuck 1\nfault input 14 stuck 1\n");
    click(ctl::kReadDigitalInputs);
    EXPECT_EQ(checkedInputBoxes(view), (std::set<int>{0, 9, 14}));
    for (int bit = 0; bit < 15; ++bit) {
        const auto& box = control<QCheckBox>(ctl::kDigitalInput0 + bit);
        EXPECT_FALSE(box.isEnabled()) << bit;  // shows the inputs, never changes them
        EXPECT_EQ(box.text(), QString::number(bit));
    }
}

// No simulated board has a sixteenth input line: a reading with bit 15 set comes from a hook.
TEST_F(ManualPanelsTest, ReadDigitalInputsShowsBitsZeroToFourteenOnly) {
    // A window and ManualControls of their own, with a hook that reports bits 15, 14 and 0 set,
    // used in place of a station.
    MainWindow own(log);
    ControlParameters params;
    ManualOps ops;
    ops.getDigitalInput = [](int) { return 0x8000 | 0x4000 | 0x0001; };
    ManualControls manual(own, prompt, log, window, ManualSettings::from(params), ops);
    wireManualControls(own, manual);

    findControl<QAbstractButton>(own, ctl::kReadDigitalInputs)->click();

    // Bit 15 is dropped, so only 0 and 14 are shown.
    EXPECT_EQ(checkedInputBoxes(own), (std::set<int>{0, 14}));
    EXPECT_EQ(findControl<QCheckBox>(own, ctl::kDigitalInput0 + 15), nullptr);  // 1115 is the Filter button
}

// The speed and time-out controls are hidden, so their start-up values replace the control
// file's serial settings.
TEST_F(ManualPanelsTest, InitializeSkyScanTakesTheHiddenSerialSettings) {
    // The port path is a missing file in the test directory, and every serial setting differs from
    // the hidden controls' values.
    start(kSkyScanStation, "", [&](std::string& file) {
        setKeyword(file, "PHCommPort", "\"" + dir.file("no-such-port") + "\"");
        setKeyword(file, "Serial_baudRate", "19200");
        setKeyword(file, "Serial_nInputCharDelay", "50");
        setKeyword(file, "Serial_inputPerCharTimeout", "5");
        setKeyword(file, "Serial_inputAddlTimeout", "3");
    });
    // Before the press, the link holds the control file's speed.
    ASSERT_EQ(dlg->station().pointing().link().settings().baudRate, 19200);
    const std::size_t before = lines().size();

    click(ctl::kInitSkyScan);

    // After the press, the link holds the hidden controls' start-up values, the same ones the next
    // test reads from the controls.
    EXPECT_EQ(dlg->station().pointing().link().settings().baudRate, 9600);
    EXPECT_EQ(dlg->station().pointing().link().settings().nInputCharDelay, 104);
    EXPECT_EQ(dlg->station().pointing().link().settings().inputPerCharTimeout, 20);
    EXPECT_EQ(dlg->station().pointing().link().settings().inputAddlTimeout, 10);
    const auto added = linesFrom(before);
    // A result line is logged even with a port path that does not exist.
    EXPECT_NE(std::find_if(added.begin(), added.end(),
                           [](const std::string& l) {
                               return l.rfind("SkyScan manual initialization result=", 0) == 0;
                           }),
              added.end());
}

TEST_F(ManualPanelsTest, HiddenSerialControlsExistWithTheirStartingValues) {
    start();
    ASSERT_TRUE(view.isVisible());
    EXPECT_TRUE(control<QWidget>(ctl::kMovePointingHead).isVisible());
    for (int id : {ctl::kSerialSpeed, ctl::kInterCharTimeout, ctl::kPerCharTimeout, ctl::kAddlTimeout})
        EXPECT_FALSE(control<QWidget>(id).isVisible()) << id;
    const auto& speed = control<QComboBox>(ctl::kSerialSpeed);
    ASSERT_EQ(speed.count(), static_cast<int>(kSerialSpeedItems.size()));
    for (int i = 0; i < speed.count(); ++i) EXPECT_EQ(speed.itemText(i), kSerialSpeedItems[i]);
    EXPECT_EQ(speed.currentIndex(), 5);
    EXPECT_EQ(text(ctl::kInterCharTimeout), "104");
    EXPECT_EQ(text(ctl::kPerCharTimeout), "20");
    EXPECT_EQ(text(ctl::kAddlTimeout), "10");
}

TEST_F(ManualPanelsTest, ReadOnlyFieldsAndOnlyThoseHaveTheReadOnlyBackground) {
    // The same colour MainWindow gives a field bound as read-only.
    const QColor readOnly(255, 255, 192);
    // These ten fields are read-only; the next five are editable and must not share the colour.
    for (int id : {1003, 1024, 1033, 1034, 1035, 1036, 1050, 1051, 1127, 1128}) {
        const auto& edit = control<QLineEdit>(id);
        EXPECT_TRUE(edit.isReadOnly()) << id;
        EXPECT_EQ(edit.palette().color(QPalette::Base), readOnly) << id;
    }
    for (int id : {1001, 1004, 1040, 1041, 1126}) {
        const auto& edit = control<QLineEdit>(id);
        EXPECT_FALSE(edit.isReadOnly()) << id;
        EXPECT_NE(edit.palette().color(QPalette::Base), readOnly) << id;
    }
}

// The arrows beside an integer field step it within the field's range.
TEST_F(ManualPanelsTest, ArrowsBesideIntegerFieldsStayInTheirRange) {
    // One arrow press: the field's text before, the direction, and the text expected after.
    struct Case {
        int arrows, field;
        const char* before;
        bool up;
        const char* after;
    };
    // Each case is a step or a range edge: 22 is the bit number's top, 3 the counter channel's, 15
    // the analog channel's and 0 the filter value's bottom, and a press past an edge leaves the
    // text unchanged.
    const Case cases[] = {
        {1005, ctl::kBitNumber, "4", true, "5"},
        {1005, ctl::kBitNumber, "22", true, "22"},
        {1014, ctl::kCounterChannel, "3", true, "3"},
        {1014, ctl::kCounterChannel, "1", false, "0"},
        {1020, ctl::kAnalogChannel, "15", true, "15"},
        {1056, ctl::kFilterValue, "0", false, "0"},
        {1056, ctl::kFilterValue, "x", true, "1"},  // not a number: from the range's start
    };
    // This test runs without start(); each case sets the field directly and clicks one arrow.
    for (const Case& c : cases) {
        view.setFieldText(c.field, c.before);
        arrow(c.arrows, c.up);
        EXPECT_EQ(text(c.field), c.after) << c.arrows << (c.up ? " up from " : " down from ") << c.before;
    }
}

// Radio buttons and fields are the values the buttons' handlers take.
TEST_F(ManualPanelsTest, ButtonsActOnTheValuesInTheirControls) {
    start();
    SimulatedDaqLibrary& board = backends->station()->board();
    // Bit 5 of the simulated board's output port 0, which is the line named in the bit number
    // field.
    auto line5 = [&] { return (board.outputPort(0) >> 5) & 1; };
    view.setFieldText(ctl::kBitNumber, "5");
    click(ctl::kLevelHi);
    EXPECT_EQ(line5(), 1);
    click(ctl::kLevelLo);
    EXPECT_EQ(line5(), 0);

    const ManualValues& values = dlg->station().manual().values();
    // Each value is checked after its action button, which uses the chosen radio button: negative
    // gives polarity 1, and pseudo-differential gives configuration 2.
    click(ctl::kPulseNegative);
    click(ctl::kSendPulse);
    EXPECT_EQ(values.pulsePolarity, 1);
    click(ctl::kTrainNegative);
    click(ctl::kStartPulseTrain);
    EXPECT_EQ(values.trainPolarity, 1);
    click(ctl::kPseudoDifferential);
    click(ctl::kSampleVoltage);
    EXPECT_EQ(values.inputConfiguration, 2);

    // The filter handler's first log line names the value taken from the field.
    view.setFieldText(ctl::kFilterValue, "2");
    const std::size_t before = lines().size();
    click(ctl::kFilter);
    const auto added = linesFrom(before);
    ASSERT_FALSE(added.empty());
    EXPECT_NE(added.front().find("to value 2"), std::string::npos) << added.front();

    view.setFieldText(Ephemeris::kFieldAzimuth, "12.5");
    view.setFieldText(Ephemeris::kFieldZenith, "40");
    // Copies the reference azimuth and zenith into the desired fields.
    click(ctl::kCopyReference);
    EXPECT_EQ(text(ctl::kDesiredAz), "12.5");
    EXPECT_EQ(text(ctl::kDesiredZe), "40");

    int axisDataRequests = 0;
    // The press is counted through the window's signal.
    QObject::connect(&view, &MainWindow::axisDataEditRequested, [&] { ++axisDataRequests; });
    click(ctl::kEditAxisData);
    EXPECT_EQ(axisDataRequests, 1);
}

// One wheel case: the simulation lines appended, and the current and remaining texts expected
// after asking for position 3.
struct WheelCase {
    const char* name;
    const char* simulation;
    const char* current;
    const char* remaining;
};

// Lets gtest print a case by its name alone.
void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class ColourWheelField : public ManualPanelsTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(ColourWheelField, TypingAPositionMovesTheWheelAndShowsItsState) {
    start(kWheelStation, GetParam().simulation);
    type(ctl::kWheelRequested, "3");
    EXPECT_EQ(text(ctl::kWheelRequested), "3");
    EXPECT_EQ(text(ctl::kWheelCurrent), GetParam().current);
    EXPECT_EQ(text(ctl::kWheelRemaining), GetParam().remaining);
    // Once the request is handled, the field keeps its text but no longer has it selected.
    EXPECT_FALSE(control<QLineEdit>(ctl::kWheelRequested).hasSelectedText());
}

// A normal arrival, a failed position read and a refused move; both failures show err and leave
// remaining empty.
INSTANTIATE_TEST_SUITE_P(
    Wheels, ColourWheelField,
    ::testing::Values(WheelCase{"Arrives", "", "3", "0"},
                      WheelCase{"PositionUnreadable", "wheel fails FLIGetFilterPos", "err", ""},
                      WheelCase{"MoveRefused", "wheel fails FLISetFilterPos status -19", "err", ""}),
    [](const ::testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

// Handlers that hold the window show the wait cursor while they work and restore the
// cursor when they are done. What they do is seen through the log and the device list.
struct BlockingCase {
    const char* name;
    const char* station;
    // Performs the handler's action on the started fixture.
    std::function<void(ManualPanelsTest&)> act;
};

void PrintTo(const BlockingCase& c, std::ostream* os) { *os << c.name; }

class BlockingHandler : public ManualPanelsTest, public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(BlockingHandler, ShowsTheWaitCursorMeanwhile) {
    // Only a station whose control file has a PHCommPort line gets a port path that does not
    // exist.
    start(GetParam().station, "", [&](std::string& file) {
        if (file.find("\nPHCommPort ") != std::string::npos)
            setKeyword(file, "PHCommPort", "\"" + dir.file("no-such-port") + "\"");
    });
    int seen = 0;
    int busy = 0;
    // Runs whenever the log or the device list's data changes, and counts how often the wait
    // cursor was on at that moment.
    auto probe = [&] {
        ++seen;
        const QCursor* cursor = QApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor) ++busy;
    };
    log.setObserver(probe);
    QObject::connect(view.shutterRelayList()->model(), &QAbstractItemModel::dataChanged, &view, probe);

    GetParam().act(*this);

    log.setObserver(nullptr);
    // At least one probe must have run, or the test would prove nothing.
    EXPECT_GT(seen, 0);
    // The wait cursor was up at every probe, and it is gone once the handler returns.
    EXPECT_EQ(busy, seen);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Three SkyScan handlers and two wheel-station handlers.
INSTANTIATE_TEST_SUITE_P(
    Handlers, BlockingHandler,
    ::testing::Values(
        BlockingCase{"InitializeSkyScan", kSkyScanStation,
                     [](ManualPanelsTest& t) { t.click(ctl::kInitSkyScan); }},
        BlockingCase{"HomeSkyScan", kSkyScanStation,
                     [](ManualPanelsTest& t) { t.click(ctl::kHomeSkyScan); }},
        BlockingCase{"MovePointingHead", kSkyScanStation,
                     [](ManualPanelsTest& t) { t.click(ctl::kMovePointingHead); }},
        BlockingCase{"ToggleShutter", kWheelStation,
                     [](ManualPanelsTest& t) { t.doubleClickFirstDevice(); }},
        BlockingCase{"PositionColourWheel", kWheelStation,
                     [](ManualPanelsTest& t) { t.type(ctl::kWheelRequested, "2"); }}),
    [](const ::testing::TestParamInfo<BlockingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvane
