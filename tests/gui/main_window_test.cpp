#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>

#include <atomic>
#include <string>
#include <thread>

#include "gui/gui_test_support.h"
#include "log/station_log.h"

namespace talvane {
namespace {

using test::processEventsUntil;

bool listMatchesLog(const QListWidget& list, const StationLog& log) {
    const auto items = log.items();
    if (static_cast<std::size_t>(list.count()) != items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (list.item(static_cast<int>(i))->text().toStdString() != items[i].text) return false;
    return true;
}

// Lines come from another thread and the log is flushed (cleared) twice meanwhile: the list
// must end up showing exactly the log's lines, the newest in view.
TEST(MainWindow, LogListFollowsTheLogAcrossThreadsAndFlushes) {
    StationLog log;
    MainWindow window(log);
    log.setObserver(window.logObserver());
    window.show();

    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 0; i < 2500; ++i) log.LogLine("line %d", i);
        written = true;
    });
    const bool caughtUp =
        processEventsUntil([&] { return written && listMatchesLog(*window.logList(), log); });
    writer.join();
    log.setObserver(nullptr);

    ASSERT_TRUE(caughtUp);
    EXPECT_EQ(log.flushCount(), 2u);
    EXPECT_EQ(window.logList()->item(window.logList()->count() - 1)->text(), "line 2499");
    const QScrollBar* bar = window.logList()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A flush empties the log; lines after it may outnumber the ones shown before, so only the
// flush count tells that the list must be rebuilt rather than extended.
TEST(MainWindow, LogListIsRebuiltAfterAFlush) {
    StationLog log;
    MainWindow window(log);
    log.setObserver(window.logObserver());
    for (const char* line : {"a", "b", "c"}) log.AppendLogLine(line);
    ASSERT_TRUE(processEventsUntil([&] { return window.logList()->count() == 3; }));

    log.AutoWriteLog();
    for (int i = 0; i < 5; ++i) log.LogLine("after %d", i);
    EXPECT_TRUE(processEventsUntil([&] { return listMatchesLog(*window.logList(), log); }));
    log.setObserver(nullptr);
    EXPECT_EQ(window.logList()->item(0)->text().toStdString(), StationLog::kMarkerNotWritten);
}

TEST(MainWindow, LogObserverOutlivingTheWindowDoesNothing) {
    StationLog log;
    std::function<void()> observer;
    {
        MainWindow window(log);
        observer = window.logObserver();
    }
    observer();
    QCoreApplication::processEvents();
}

// The core may set a field before the widget for it exists, and from another thread.
TEST(MainWindow, FieldsAndCheckBoxesKeepTheirValuesBeforeAndAfterBinding) {
    // Ids that the window's own layout leaves unbound.
    constexpr int kField = 1000, kBox = 2103, kOtherBox = 2104;
    StationLog log;
    MainWindow window(log);
    window.setFieldText(kField, "12.5");
    window.setChecked(kBox, true);
    window.setChecked(kOtherBox, true);
    window.setChecked(kOtherBox, false);
    EXPECT_EQ(window.fieldText(kField), "12.5");
    EXPECT_TRUE(window.isChecked(kBox));
    EXPECT_FALSE(window.isChecked(kOtherBox));

    auto* edit = new QLineEdit(&window);
    edit->setReadOnly(true);
    auto* box = new QCheckBox(&window);
    window.bindField(kField, edit);
    window.bindCheckable(kBox, box);
    EXPECT_EQ(edit->text(), "12.5");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(edit->objectName(), "1000");
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 192));

    edit->setText("-3");
    EXPECT_EQ(window.fieldText(kField), "-3");

    std::atomic<bool> done{false};
    std::thread worker([&] {
        window.setFieldText(kField, "7.25");
        window.setChecked(kBox, false);
        done = true;
    });
    const bool finished = processEventsUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(edit->text(), "7.25");
    EXPECT_FALSE(box->isChecked());
}

// A drop-down list is a field whose text is its selected item; radio buttons are
// checkables, and the core may leave their exclusive group with none checked.
TEST(MainWindow, DropDownListsAndRadioButtonsBind) {
    StationLog log;
    MainWindow window(log);
    auto* list = new QComboBox(&window);
    list->addItems({"300", "9600", "19200", "19200"});
    list->setCurrentIndex(0);
    window.bindField(2028, list);
    window.setFieldText(2028, "19200");
    EXPECT_EQ(list->currentIndex(), 2);  // the first item with the text
    window.setFieldText(2028, "1234");
    EXPECT_EQ(list->currentIndex(), 2);  // no such item: the selection stays
    list->setCurrentIndex(1);
    EXPECT_EQ(window.fieldText(2028), "9600");

    auto* group = new QButtonGroup(&window);
    auto* first = new QRadioButton(&window);
    auto* second = new QRadioButton(&window);
    group->addButton(first);
    group->addButton(second);
    window.bindCheckable(2006, first);
    window.bindCheckable(2007, second);
    window.setChecked(2006, false);
    window.setChecked(2007, true);
    EXPECT_FALSE(window.isChecked(2006));
    EXPECT_TRUE(window.isChecked(2007));
    window.setChecked(2007, false);
    EXPECT_FALSE(window.isChecked(2007));
    window.setChecked(2006, true);
    EXPECT_TRUE(window.isChecked(2006));
    EXPECT_TRUE(group->exclusive());
}

// The status area sits beside the specified groups; a mechanism in transition and one that
// failed stand out by colour, and rows no longer given (another wheel) are hidden.
TEST(MainWindow, StatusAreaShowsTheStatusWithColoursForTransitionAndFailure) {
    StationLog log;
    MainWindow window(log);
    window.show();
    EXPECT_FALSE(window.statusLine()->isVisible());

    StationStatus status;
    status.simulated = true;
    status.mechanisms[static_cast<std::size_t>(Mechanism::Filter)] = {"630", MechanismPhase::Failed};
    status.mechanisms[static_cast<std::size_t>(Mechanism::Scene)] = {"sky", MechanismPhase::InTransition};
    status.mechanisms[static_cast<std::size_t>(Mechanism::Extender)] = {"in (vis)", MechanismPhase::InPlace};
    status.mechanisms[static_cast<std::size_t>(Mechanism::ColourWheel)] = {"2", MechanismPhase::InPlace};
    status.wheelPositions = {2, 4};
    window.showStatus(status);

    EXPECT_TRUE(window.statusLine()->isVisible());
    EXPECT_EQ(window.statusLine()->text(), "Simulated station");
    EXPECT_TRUE(window.statusArea()->isVisible());
    EXPECT_TRUE(window.panel(MainWindow::Panel::Filter)->isVisible());
    const QColor plain = window.statusArea()->palette().color(QPalette::Window);
    struct Row {
        const char* key;
        const char* text;
        QColor background;
    } rows[] = {
        {"filter", "failed (to 630)", statusColour(MechanismPhase::Failed)},
        {"scene", "in transition to sky", statusColour(MechanismPhase::InTransition)},
        {"extender", "in (vis)", plain},
        {"colourWheel", "2", plain},
        {"colourWheel1", "4", plain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        QLabel* value = window.statusValue(row.key);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->isVisible());
        EXPECT_EQ(value->text(), row.text);
        EXPECT_EQ(value->palette().color(QPalette::Window), row.background);
    }
    EXPECT_NE(statusColour(MechanismPhase::Failed), statusColour(MechanismPhase::InTransition));

    status.simulated = false;
    status.mechanisms[static_cast<std::size_t>(Mechanism::Scene)].phase = MechanismPhase::InPlace;
    status.wheelPositions = {2};
    window.showStatus(status);
    EXPECT_FALSE(window.statusLine()->isVisible());
    EXPECT_EQ(window.statusValue("scene")->text(), "sky");
    EXPECT_EQ(window.statusValue("scene")->palette().color(QPalette::Window), plain);
    EXPECT_FALSE(window.statusValue("colourWheel1")->isVisible());
}

// The Iterations row has its place from the first show: when the pulse-driven head first
// moves, the window asks for no more room and the rows below it stay where they were.
TEST(MainWindow, StatusAreaKeepsItsSizeWhenTheIterationsRowAppears) {
    StationLog log;
    MainWindow window(log);
    window.show();
    StationStatus status;
    status.backends = {{"Board", "simulated (TalvaneSim.txt)"}};
    auto laidOut = [&] {
        QCoreApplication::sendPostedEvents();
        window.layout()->activate();
        window.statusArea()->layout()->activate();
    };
    window.showStatus(status);
    laidOut();
    const QSize hint = window.sizeHint();
    const QSize areaHint = window.statusArea()->sizeHint();
    const int filterTop = window.statusValue("filter")->geometry().top();
    const QLabel* iterations = window.statusValue("headIterations");
    EXPECT_TRUE(iterations == nullptr || iterations->text().isEmpty());

    status.head.moving = true;
    status.head.pulseDriven = true;
    status.head.azimuthIterations = 4;
    window.showStatus(status);
    laidOut();
    iterations = window.statusValue("headIterations");
    ASSERT_NE(iterations, nullptr);
    EXPECT_EQ(iterations->text(), "az 4  ze 0");
    EXPECT_EQ(window.statusArea()->sizeHint(), areaHint);
    EXPECT_EQ(window.sizeHint(), hint);
    EXPECT_EQ(window.statusValue("filter")->geometry().top(), filterTop);
}

}  // namespace
}  // namespace talvane
